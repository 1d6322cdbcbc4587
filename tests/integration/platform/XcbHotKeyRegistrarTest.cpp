#include "platform/linux/XcbHotKeyRegistrar.h"
#include "support/TestHelpers.h"

#include <QLockFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Combinations no other test or running program uses, since tests share one X server.
constexpr quint32 space = 49, j = 38, f5 = 96, k = 40;
constexpr quint32 control = 0x1000, option = 0x800, shift = 0x200;

// Presses keys on the headless X server as a keyboard would.
void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(5000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

class XcbHotKeyRegistrarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless X server of make test";
        // Tests that press keys or open menus on the shared X server take turns.
        ASSERT_TRUE(inputLock.tryLock(120000));
    }

    QLockFile inputLock{QStringLiteral("/tmp/voxbee-x11-input") + qEnvironmentVariable("DISPLAY") +
                        QStringLiteral(".lock")};
    QList<quint32> pressed;
    HotKeyRegistrar::PressHandler recorder()
    {
        return [this](quint32 identifier) { pressed << identifier; };
    }
};

TEST_F(XcbHotKeyRegistrarTest, AGrabbedCombinationReportsItsIdentifierWhateverTheLockKeys)
{
    XcbHotKeyRegistrar registrar;
    ASSERT_TRUE(registrar.isConnected());
    ASSERT_TRUE(registrar.registerHotKey(j, control | option, 7, recorder()));

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")});
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return pressed.size() == 1; }));
    EXPECT_EQ(pressed, QList<quint32>{7});

    // Other modifiers, or none, are not this combination.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+j"), QStringLiteral("ctrl+alt+shift+j")});
    // With NumLock and then Caps Lock on, the same combination still arrives.
    xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock"), QStringLiteral("ctrl+alt+j"),
             QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock"), QStringLiteral("ctrl+alt+j"),
             QStringLiteral("Caps_Lock")});
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return pressed.size() >= 3; }));
    TestHelpers::waitUntil([] { return false; }, 200);
    EXPECT_EQ(pressed, (QList<quint32>{7, 7, 7}));
}

TEST_F(XcbHotKeyRegistrarTest, ACombinationAnotherClientHoldsIsRefusedUntilItLetsGo)
{
    auto other = std::make_unique<XcbHotKeyRegistrar>(); // its own connection: another X client
    ASSERT_TRUE(other->registerHotKey(f5, control | shift, 1, {}));

    XcbHotKeyRegistrar registrar;
    EXPECT_FALSE(registrar.registerHotKey(f5, control | shift, 2, recorder()));
    // Our refused attempt must not have taken the other client's grab away.
    QList<quint32> otherPresses;
    other.reset();
    other = std::make_unique<XcbHotKeyRegistrar>();
    ASSERT_TRUE(other->registerHotKey(f5, control | shift, 1, [&](quint32 id) { otherPresses << id; }));
    EXPECT_FALSE(registrar.registerHotKey(f5, control | shift, 2, recorder()));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+F5")});
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !otherPresses.isEmpty(); }));
    EXPECT_TRUE(pressed.isEmpty());

    other.reset(); // its connection closes and the server drops its grabs
    ASSERT_TRUE(registrar.registerHotKey(f5, control | shift, 2, recorder()));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+F5")});
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !pressed.isEmpty(); }));
    EXPECT_EQ(pressed, QList<quint32>{2});
}

TEST_F(XcbHotKeyRegistrarTest, UnregisteringReleasesTheKeyForOthers)
{
    XcbHotKeyRegistrar registrar;
    ASSERT_TRUE(registrar.registerHotKey(k, control | option, 3, recorder()));
    registrar.unregisterHotKey(3);
    registrar.unregisterHotKey(12345); // unknown: nothing happens

    XcbHotKeyRegistrar other;
    QList<quint32> otherPresses;
    ASSERT_TRUE(other.registerHotKey(k, control | option, 4, [&](quint32 id) { otherPresses << id; }));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !otherPresses.isEmpty(); }));
    EXPECT_TRUE(pressed.isEmpty());
}

TEST_F(XcbHotKeyRegistrarTest, KeysWithoutAnX11KeyAreRefused)
{
    XcbHotKeyRegistrar registrar;
    EXPECT_FALSE(registrar.registerHotKey(10, control, 5, recorder()));
    EXPECT_FALSE(registrar.registerHotKey(56, control, 6, recorder())); // the Shift key itself
}

TEST(XcbHotKeyRegistrarWithoutServerTest, EveryRegistrationFailsWithoutAnXServer)
{
    // A display nobody serves.
    XcbHotKeyRegistrar registrar(QByteArrayLiteral(":987"));
    EXPECT_FALSE(registrar.isConnected());
    EXPECT_FALSE(registrar.registerHotKey(space, control | option, 1, {}));
    registrar.unregisterHotKey(1);
}

} // namespace
