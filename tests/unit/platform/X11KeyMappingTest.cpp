#include "platform/X11KeyMapping.h"
#include "core/HotKeyCodes.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include <gtest/gtest.h>

namespace {

using namespace X11KeyMapping;

TEST(X11KeyMappingTest, KeysymsOfMacKeyCodes)
{
    const std::pair<quint32, quint32> cases[] = {
        {49, XK_space},       {36, XK_Return},     {48, XK_Tab},       {51, XK_BackSpace},
        {117, XK_Delete},     {53, XK_Escape},     {115, XK_Home},     {116, XK_Prior},
        {119, XK_End},        {121, XK_Next},      {123, XK_Left},     {124, XK_Right},
        {125, XK_Down},       {126, XK_Up},        {122, XK_F1},       {120, XK_F2},
        {111, XK_F12},        {105, XK_F13},       {90, XK_F20},       {0, XK_a},
        {40, XK_k},           {46, XK_m},          {22, XK_6},         {23, XK_5},
        {29, XK_0},           {24, XK_equal},      {27, XK_minus},     {30, XK_bracketright},
        {33, XK_bracketleft}, {39, XK_apostrophe}, {41, XK_semicolon}, {42, XK_backslash},
        {43, XK_comma},       {44, XK_slash},      {47, XK_period},    {50, XK_grave},
        {114, XK_Insert},     {76, XK_KP_Enter},   {82, XK_KP_0},      {91, XK_KP_8},
        {65, XK_KP_Decimal},
    };
    for (const auto& [code, sym] : cases)
        EXPECT_EQ(keysym(code), sym) << "mac key code " << code;
}

TEST(X11KeyMappingTest, CodesWithoutAKeyHaveNoKeysym)
{
    // 10 is the ISO section key; 54 to 63 are the modifier keys themselves.
    for (const quint32 code : {10u, 54u, 55u, 56u, 57u, 58u, 59u, 60u, 61u, 62u, 63u, 127u, 200u, 4294967295u})
        EXPECT_FALSE(keysym(code)) << code;
}

TEST(X11KeyMappingTest, EveryNamedKeyCanBeGrabbedAndCharacterKeysAgreeWithTheirNames)
{
    // A combination the user can record and see named must also be grabbable,
    // and the grabbed key must be the one the label names.
    for (quint32 code = 0; code < 128; ++code) {
        const QString name = HotKeyCodes::keyName(code);
        if (name.startsWith(QStringLiteral("键 "))) continue;
        const auto sym = keysym(code);
        ASSERT_TRUE(sym) << "no keysym for " << code << " (" << name.toStdString() << ")";
        if (name.size() == 1 && name[0].unicode() < 0x80 && *sym < 0x100) {
            EXPECT_EQ(QString(QChar(char16_t(*sym))).toUpper(), name) << code;
        }
    }
}

TEST(X11KeyMappingTest, CarbonModifiersBecomeCoreModifierBits)
{
    struct Case {
        quint32 carbon;
        quint16 x11;
    };
    const Case cases[] = {
        {0x1000, controlMask},
        {0x800, mod1Mask},
        {0x100, mod4Mask},
        {0x200, shiftMask},
        {0x1800, quint16(controlMask | mod1Mask)},
        {0x1B00, quint16(controlMask | mod1Mask | mod4Mask | shiftMask)},
        {0x10000, 0}, // unknown bits are dropped
        {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modifierMask(c.carbon), c.x11) << std::hex << c.carbon;
}

TEST(X11KeyMappingTest, LockVariantsCoverCapsLockAndNumLock)
{
    EXPECT_EQ(lockVariants(mod2Mask), (QList<quint16>{0, lockMask, mod2Mask, quint16(mod2Mask | lockMask)}));
    // A server without a NumLock modifier: Caps Lock only.
    EXPECT_EQ(lockVariants(0), (QList<quint16>{0, lockMask}));
}

} // namespace
