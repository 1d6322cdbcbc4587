#include "app/GlobalHotKey.h"
#include "platform/testing/FakeHotKeyRegistrar.h"
#include "platform/testing/MemorySettings.h"
#include "platform/testing/VirtualClock.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(GlobalHotKeySettingTest, StoredValuesReadBackMaskedWithDefaults)
{
    struct Case {
        const char* name;
        QVariant keyCode; // invalid: not stored
        QVariant modifiers;
        quint32 expectedKeyCode;
        quint32 expectedModifiers;
        const char* expectedLabel;
    };
    const qint64 tooLarge = qint64(std::numeric_limits<quint32>::max()) + 1;
    const Case cases[] = {
        {"nothing stored", {}, {}, 49, 6144, "Control + Option + 空格"},
        {"a key without a name", 10, 0x1000, 10, 0x1000, "Control + 键 10"},
        {"no known modifier bit", 40, 0x10000, 40, 6144, "Control + Option + K"},
        {"unknown bits beside known ones", 40, 0x10100, 40, 0x100, "Command + K"},
        {"all four modifiers", 0, 0x1B00, 0, 0x1B00, "Control + Option + Command + Shift + A"},
        {"modifiers zero", 0, 0, 0, 6144, "Control + Option + A"},
        {"Shift alone counts", 0, 0x200, 0, 0x200, "Shift + A"},
        {"negative numbers count as missing", -1, -1, 49, 6144, "Control + Option + 空格"},
        {"beyond 32 bits counts as missing", tooLarge, tooLarge | 0x100, 49, 6144, "Control + Option + 空格"},
        {"largest 32-bit key code is kept", qint64(std::numeric_limits<quint32>::max()), 0x800, 4294967295u, 0x800,
         "Option + 键 4294967295"},
        {"text is not a number", QStringLiteral("space"), QStringLiteral("ctrl"), 49, 6144, "Control + Option + 空格"},
    };
    for (const Case& c : cases) {
        MemorySettings settings;
        if (c.keyCode.isValid()) settings.setValue(GlobalHotKey::keyCodeKey, c.keyCode);
        if (c.modifiers.isValid()) settings.setValue(GlobalHotKey::modifiersKey, c.modifiers);
        const quint32 keyCode = GlobalHotKey::savedKeyCode(settings);
        const quint32 modifiers = GlobalHotKey::savedModifiers(settings);
        EXPECT_EQ(keyCode, c.expectedKeyCode) << c.name;
        EXPECT_EQ(modifiers, c.expectedModifiers) << c.name;
        EXPECT_EQ(GlobalHotKey::label(keyCode, modifiers), QString::fromUtf8(c.expectedLabel)) << c.name;
    }
}

TEST(GlobalHotKeySettingTest, SaveWritesBothIntegersUnderTheirKeys)
{
    MemorySettings settings;
    GlobalHotKey::save(settings, 40, 0x300);
    EXPECT_EQ(settings.optionalInteger(QStringLiteral("globalHotkeyKeyCode")), 40);
    EXPECT_EQ(settings.optionalInteger(QStringLiteral("globalHotkeyModifiers")), 0x300);
    EXPECT_EQ(GlobalHotKey::savedKeyCode(settings), 40u);
    EXPECT_EQ(GlobalHotKey::savedModifiers(settings), 0x300u);
}

class GlobalHotKeyTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<FakeHotKeyRegistrar> registrar = std::make_shared<FakeHotKeyRegistrar>();
    int presses = 0;

    std::shared_ptr<GlobalHotKey> make(quint32 keyCode, quint32 modifiers)
    {
        return GlobalHotKey::create(registrar, clock->mainQueue(), keyCode, modifiers, [this] { ++presses; });
    }
};

TEST_F(GlobalHotKeyTest, RegistersUnderANonZeroIdentifierAndUnregistersWhenDropped)
{
    auto hotKey = make(49, 6144);
    ASSERT_TRUE(hotKey);
    ASSERT_EQ(registrar->registrations.size(), 1);
    const auto registration = registrar->registrations.first();
    EXPECT_EQ(registration.keyCode, 49u);
    EXPECT_EQ(registration.modifiers, 6144u);
    EXPECT_NE(hotKey->identifier(), 0u);
    EXPECT_EQ(registration.identifier, hotKey->identifier());

    hotKey.reset();
    EXPECT_TRUE(registrar->registrations.isEmpty());
}

TEST_F(GlobalHotKeyTest, APressRunsTheHandlerLaterOnTheMainQueue)
{
    auto hotKey = make(49, 6144);
    ASSERT_TRUE(registrar->press(49, 6144));
    // Not inside the platform's event handling.
    EXPECT_EQ(presses, 0);
    clock->runPending();
    EXPECT_EQ(presses, 1);

    registrar->press(49, 6144);
    registrar->press(49, 6144);
    clock->runPending();
    EXPECT_EQ(presses, 3);
}

TEST_F(GlobalHotKeyTest, APressForAnotherIdentifierIsIgnored)
{
    auto hotKey = make(49, 6144);
    const auto& registration = registrar->registrations.first();
    registration.onPress(hotKey->identifier() + 1);
    clock->runPending();
    EXPECT_EQ(presses, 0);
}

TEST_F(GlobalHotKeyTest, ARefusedCombinationGivesNoObjectAndLeavesNothingRegistered)
{
    registrar->refuse(40, 0x100);
    EXPECT_FALSE(make(40, 0x100));
    EXPECT_TRUE(registrar->registrations.isEmpty());
    EXPECT_FALSE(GlobalHotKey::create(nullptr, clock->mainQueue(), 49, 6144, [] {}));
}

TEST_F(GlobalHotKeyTest, IdentifiersAreDrawnPerObject)
{
    // Two draws agreeing by chance is one in four billion.
    auto first = make(49, 6144);
    auto second = make(40, 0x100);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->identifier(), second->identifier());
}

} // namespace
