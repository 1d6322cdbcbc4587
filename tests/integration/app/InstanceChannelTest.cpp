#include "app/InstanceChannel.h"

#include "support/TestHelpers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// `send` blocks until the running program answers, so it runs beside the
// event loop that the listening side needs.
InstanceChannel::Delivery sendFromAnotherThread(const QString& command)
{
    auto delivery = std::async(std::launch::async, [command] { return InstanceChannel::send(command, 2000); });
    EXPECT_TRUE(TestHelpers::waitUntil(
        [&] { return delivery.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return delivery.get();
}

// What a crashed program leaves behind: a socket file nobody listens on.
void leaveStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    ASSERT_LT(size_t(bytes.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));
}

TEST(InstanceChannelTest, NothingRunningMeansNoInstance)
{
    EXPECT_TRUE(InstanceChannel::socketPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    EXPECT_EQ(InstanceChannel::send(InstanceChannel::showCommand, 500), InstanceChannel::Delivery::noInstance);
}

TEST(InstanceChannelTest, RunningProgramReceivesEachCommandAndAnOtherCannotListen)
{
    QStringList received;
    InstanceChannel running;
    ASSERT_TRUE(running.listen([&](const QString& command) { received << command; }));

    EXPECT_EQ(sendFromAnotherThread(InstanceChannel::showCommand), InstanceChannel::Delivery::delivered);
    EXPECT_EQ(sendFromAnotherThread(InstanceChannel::toggleCommand), InstanceChannel::Delivery::delivered);
    EXPECT_TRUE(TestHelpers::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (QStringList{InstanceChannel::showCommand, InstanceChannel::toggleCommand}));

    // A second program finds the first one answering and must not take over.
    auto second = std::async(std::launch::async, [] {
        InstanceChannel other;
        return other.listen([](const QString&) {});
    });
    ASSERT_TRUE(TestHelpers::waitUntil(
        [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(second.get());
    EXPECT_EQ(sendFromAnotherThread(InstanceChannel::showCommand), InstanceChannel::Delivery::delivered);
}

TEST(InstanceChannelTest, SocketLeftByACrashDoesNotBlockTheNextStart)
{
    leaveStaleSocket(InstanceChannel::socketPath());
    EXPECT_EQ(InstanceChannel::send(InstanceChannel::showCommand, 500), InstanceChannel::Delivery::noInstance);

    QStringList received;
    InstanceChannel running;
    ASSERT_TRUE(running.listen([&](const QString& command) { received << command; }));
    EXPECT_EQ(sendFromAnotherThread(InstanceChannel::showCommand), InstanceChannel::Delivery::delivered);
    EXPECT_TRUE(TestHelpers::waitUntil([&] { return !received.isEmpty(); }));
}

} // namespace
