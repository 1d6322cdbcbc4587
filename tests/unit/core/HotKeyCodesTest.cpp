#include "core/HotKeyCodes.h"

#include <gtest/gtest.h>

namespace {

using namespace HotKeyCodes;

TEST(HotKeyLabelTest, NamesModifiersInFixedOrderThenTheKey)
{
    struct Case {
        quint32 keyCode;
        quint32 modifiers;
        const char* expected;
    };
    const Case cases[] = {
        {49, 6144, "Control + Option + 空格"}, // the default combination
        {40, commandMask | shiftMask, "Command + Shift + K"},
        {123, controlMask | commandMask, "Control + Command + ←"},
        {36, shiftMask | commandMask | optionMask | controlMask, "Control + Option + Command + Shift + Return"},
        {10, controlMask, "Control + 键 10"},
        {0, shiftMask, "Shift + A"},
        {122, 0, "F1"},                                // no modifier: only the key
        {53, optionMask | 0x10000, "Option + Escape"}, // unknown bits are not named
    };
    for (const Case& c : cases) {
        EXPECT_EQ(label(c.keyCode, c.modifiers), QString::fromUtf8(c.expected)) << c.keyCode << " " << c.modifiers;
    }
}

TEST(HotKeyLabelTest, EveryNamedKeyHasItsName)
{
    const std::pair<quint32, const char*> named[] = {
        {36, "Return"}, {48, "Tab"},        {49, "空格"},     {51, "Delete"},
        {53, "Escape"}, {115, "Home"},      {116, "Page Up"}, {117, "Forward Delete"},
        {119, "End"},   {121, "Page Down"}, {122, "F1"},      {120, "F2"},
        {99, "F3"},     {118, "F4"},        {96, "F5"},       {97, "F6"},
        {98, "F7"},     {100, "F8"},        {101, "F9"},      {109, "F10"},
        {103, "F11"},   {111, "F12"},       {123, "←"},       {124, "→"},
        {125, "↓"},     {126, "↑"},         {0, "A"},         {1, "S"},
        {2, "D"},       {3, "F"},           {4, "H"},         {5, "G"},
        {6, "Z"},       {7, "X"},           {8, "C"},         {9, "V"},
        {11, "B"},      {12, "Q"},          {13, "W"},        {14, "E"},
        {15, "R"},      {16, "Y"},          {17, "T"},        {31, "O"},
        {32, "U"},      {34, "I"},          {35, "P"},        {37, "L"},
        {38, "J"},      {40, "K"},          {45, "N"},        {46, "M"},
        {18, "1"},      {19, "2"},          {20, "3"},        {21, "4"},
        {22, "6"},      {23, "5"},          {25, "9"},        {26, "7"},
        {28, "8"},      {29, "0"},          {24, "="},        {27, "-"},
        {30, "]"},      {33, "["},          {39, "'"},        {41, ";"},
        {42, "\\"},     {43, ","},          {44, "/"},        {47, "."},
        {50, "`"},
    };
    for (const auto& [code, name] : named)
        EXPECT_EQ(keyName(code), QString::fromUtf8(name)) << code;
}

TEST(HotKeyLabelTest, CodesWithoutANameShowTheNumber)
{
    for (const quint32 code : {10u, 52u, 54u, 76u, 127u, 65535u})
        EXPECT_EQ(keyName(code), QStringLiteral("键 ") + QString::number(code));
}

TEST(HotKeyEventMappingTest, QtKeysMapToMacVirtualKeyCodes)
{
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        std::optional<quint32> expected;
    };
    const Case cases[] = {
        {Qt::Key_K, Qt::NoModifier, 40},
        {Qt::Key_A, Qt::ShiftModifier, 0},
        {Qt::Key_Space, Qt::NoModifier, 49},
        {Qt::Key_Return, Qt::NoModifier, 36},
        {Qt::Key_Backspace, Qt::NoModifier, 51},
        {Qt::Key_Delete, Qt::NoModifier, 117},
        {Qt::Key_Left, Qt::NoModifier, 123},
        {Qt::Key_Up, Qt::NoModifier, 126},
        {Qt::Key_PageDown, Qt::NoModifier, 121},
        {Qt::Key_F1, Qt::NoModifier, 122},
        {Qt::Key_F12, Qt::NoModifier, 111},
        // Shift + Tab arrives as Backtab; it is still the Tab key.
        {Qt::Key_Backtab, Qt::ShiftModifier, 48},
        // With Shift held Qt reports the printed symbol; the key is the same.
        {Qt::Key_Exclam, Qt::ShiftModifier, 18},
        {Qt::Key_ParenRight, Qt::ShiftModifier, 29},
        {Qt::Key_Question, Qt::ShiftModifier, 44},
        {Qt::Key_BraceLeft, Qt::ShiftModifier, 33},
        {Qt::Key_AsciiTilde, Qt::ShiftModifier, 50},
        // The keypad has keys of its own.
        {Qt::Key_1, Qt::KeypadModifier, 83},
        {Qt::Key_1, Qt::NoModifier, 18},
        {Qt::Key_Enter, Qt::KeypadModifier, 76},
        // Keys that are not on the US keyboard.
        {Qt::Key_Eacute, Qt::NoModifier, std::nullopt},
        {Qt::Key_unknown, Qt::NoModifier, std::nullopt},
        {Qt::Key_VolumeUp, Qt::NoModifier, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(macKeyCode(c.qtKey, c.modifiers), c.expected) << std::hex << c.qtKey;
}

TEST(HotKeyEventMappingTest, EveryCharacterKeyRoundTripsThroughItsQtKey)
{
    // Qt's key for a printable character is the character itself.
    for (quint32 code = 0; code < 128; ++code) {
        const QString name = keyName(code);
        if (name.size() != 1 || name.at(0).unicode() >= 128) continue; // the arrows have keys of their own
        EXPECT_EQ(macKeyCode(name.at(0).unicode()), code) << name.toStdString();
    }
}

TEST(HotKeyEventMappingTest, ModifierKeysThemselvesAreRecognised)
{
    for (const int key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_Super_L, Qt::Key_Super_R,
                          Qt::Key_CapsLock, Qt::Key_AltGr}) {
        const auto code = macKeyCode(key);
        ASSERT_TRUE(code) << std::hex << key;
        EXPECT_TRUE(isModifierKey(*code)) << *code;
    }
    EXPECT_FALSE(isModifierKey(53));
    EXPECT_FALSE(isModifierKey(64));
}

TEST(HotKeyEventMappingTest, HeldModifiersBecomeCarbonMasks)
{
    EXPECT_EQ(carbonModifiers(Qt::NoModifier), 0u);
    EXPECT_EQ(carbonModifiers(Qt::ControlModifier), 0x1000u);
    EXPECT_EQ(carbonModifiers(Qt::AltModifier), 0x800u);
    EXPECT_EQ(carbonModifiers(Qt::MetaModifier), 0x100u);
    EXPECT_EQ(carbonModifiers(Qt::ShiftModifier), 0x200u);
    EXPECT_EQ(carbonModifiers(Qt::ControlModifier | Qt::AltModifier), 6144u);
    // Keypad and group-switch flags are not modifiers of a combination.
    EXPECT_EQ(carbonModifiers(Qt::KeypadModifier | Qt::GroupSwitchModifier | Qt::ShiftModifier), 0x200u);
}

} // namespace
