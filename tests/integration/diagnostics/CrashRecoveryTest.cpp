// Real crashes in a child process: the handlers installed at launch must
// leave the right marker, and the next launch must turn it into one event.
#include "diagnostics/ClientDiagnostics.h"
#include "platform/testing/MemorySettings.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QFile>
#include <QUuid>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

class CrashRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        directory =
            TestEnvironment::home() + QStringLiteral("/crash-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    void TearDown() override
    {
        ClientDiagnostics::setShared(nullptr);
        ClientDiagnostics::stopMonitoring();
    }

    std::shared_ptr<ClientDiagnostics> launch()
    {
        ClientDiagnostics::Environment env; // no transport: nothing leaves the machine
        return ClientDiagnostics::create(directory, defaults, false, env);
    }
    // The body of the child: a launch with every handler installed, then `crash`.
    void runAndCrash(const std::function<void()>& crash)
    {
        const auto diagnostics = launch();
        ClientDiagnostics::setShared(diagnostics);
        diagnostics->startMonitoring();
        crash();
    }
    QByteArray marker() const { return TestHelpers::readFile(directory + QStringLiteral("/diagnostics-run-state")); }

    QString directory;
    std::shared_ptr<MemorySettings> defaults = std::make_shared<MemorySettings>();
};

void throwFromDeepInside()
{
    throw std::runtime_error("队列状态损坏");
}

void nobodyCatches() noexcept
{
    throwFromDeepInside();
}

// Reads a mapped page that lies wholly past the end of its (empty) file.
void readPastTheEndOfAMappedFile(const QString& directory)
{
    const QByteArray path = QFile::encodeName(directory + QStringLiteral("/empty-mapped"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const long page = ::sysconf(_SC_PAGESIZE);
    void* mapped = ::mmap(nullptr, size_t(page), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    volatile const char* byte = static_cast<const char*>(mapped);
    (void)*byte;
}

TEST_F(CrashRecoveryTest, FatalSignalsLeaveTheirMarkerAndExitStatusAndAreReportedOnce)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        std::function<void()> crash;
        int signal;
        QByteArray marker;
        QString message;
    };
    const Case cases[] = {
        {"null write",
         [] {
             volatile int* volatile pointer = nullptr;
             *pointer = 42;
         },
         SIGSEGV, "signal:SIGSEGV\n", QStringLiteral("进程收到 SIGSEGV，发生了非法内存访问。")},
        {"integer division by zero",
         [] {
             volatile int ten = 10, zero = 0;
             volatile int r = ten / zero;
             (void)r;
         },
         SIGFPE, "signal:SIGFPE\n", QStringLiteral("进程收到 SIGFPE，发生了算术异常。")},
        {"abort", [] { std::abort(); }, SIGABRT, "signal:SIGABRT\n",
         QStringLiteral("进程收到 SIGABRT，常见原因是未捕获异常、断言失败或系统组件强制终止。")},
        // SIGBUS has another number here than where the marker texts come from.
        {"mapped file read past its end", [this] { readPastTheEndOfAMappedFile(directory); }, SIGBUS, "signal:SIGBUS\n",
         QStringLiteral("进程收到 SIGBUS，内存访问或底层资源异常。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(runAndCrash(c.crash), ::testing::ExitedWithCode(128 + c.signal), "");
        EXPECT_EQ(marker(), c.marker);

        const auto next = launch();
        next->startMonitoring();
        const auto events = next->pendingEvents();
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].kind, QStringLiteral("signal"));
        EXPECT_EQ(events[0].message, c.message);
        EXPECT_EQ(events[0].details.value(QStringLiteral("signal")), QString::number(c.signal));
        next->markCleanExit();
        ClientDiagnostics::stopMonitoring();
        QFile::remove(next->pendingEventsPath());
    }
}

TEST_F(CrashRecoveryTest, KilledRunIsReportedAsOneAbnormalExit)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(runAndCrash([] { std::raise(SIGKILL); }), ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(marker(), "running");
    const auto next = launch();
    next->startMonitoring();
    ASSERT_EQ(next->pendingEvents().size(), 1);
    EXPECT_EQ(next->pendingEvents()[0].kind, QStringLiteral("abnormal_exit"));
}

TEST_F(CrashRecoveryTest, UncaughtExceptionIsReportedOnceNotAgainAsTheAbortThatEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(runAndCrash([] { nobodyCatches(); }), ::testing::ExitedWithCode(134), "");
    EXPECT_EQ(marker(), "uncaught_exception");
    EXPECT_TRUE(QFile::exists(directory + QStringLiteral("/diagnostics-uncaught.json")));

    const auto next = launch();
    next->startMonitoring();
    const auto events = next->pendingEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind, QStringLiteral("uncaught_exception"));
    EXPECT_EQ(events[0].message, QStringLiteral("std::runtime_error: 队列状态损坏"));
    // The stack is the one of the throw, taken before anything unwound.
    EXPECT_TRUE(events[0].details.value(QStringLiteral("stack")).contains(QStringLiteral("__cxa_throw")))
        << events[0].details.value(QStringLiteral("stack")).toStdString();
    EXPECT_FALSE(QFile::exists(directory + QStringLiteral("/diagnostics-uncaught.json")));
}

TEST_F(CrashRecoveryTest, StackOverflowStillLeavesTheSignalMarker)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(runAndCrash([] {
                    std::function<int(int)> recurse = [&](int depth) {
                        volatile char frame[4096];
                        frame[0] = char(depth);
                        return recurse(depth + 1) + frame[0];
                    };
                    recurse(0);
                }),
                ::testing::ExitedWithCode(139), "");
    EXPECT_EQ(marker(), "signal:SIGSEGV\n");
}

} // namespace
