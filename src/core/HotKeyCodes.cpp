#include "core/HotKeyCodes.h"

#include <QStringList>

#include <array>
#include <utility>

namespace HotKeyCodes {

namespace {

// The character keys of the US-ANSI layout, by mac virtual key code.
constexpr std::array<std::pair<quint32, char>, 47> kCharacterKeys{{
    {0, 'A'},   {1, 'S'},  {2, 'D'},   {3, 'F'},  {4, 'H'},  {5, 'G'},  {6, 'Z'},  {7, 'X'},  {8, 'C'},  {9, 'V'},
    {11, 'B'},  {12, 'Q'}, {13, 'W'},  {14, 'E'}, {15, 'R'}, {16, 'Y'}, {17, 'T'}, {31, 'O'}, {32, 'U'}, {34, 'I'},
    {35, 'P'},  {37, 'L'}, {38, 'J'},  {40, 'K'}, {45, 'N'}, {46, 'M'}, {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'},
    {22, '6'},  {23, '5'}, {25, '9'},  {26, '7'}, {28, '8'}, {29, '0'}, {24, '='}, {27, '-'}, {30, ']'}, {33, '['},
    {39, '\''}, {41, ';'}, {42, '\\'}, {43, ','}, {44, '/'}, {47, '.'}, {50, '`'},
}};

constexpr std::array<quint32, 12> kFunctionKeys{122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};

std::optional<quint32> characterKeyCode(char c)
{
    for (const auto& [code, ch] : kCharacterKeys) {
        if (ch == c) return code;
    }
    return std::nullopt;
}

// Keys Qt reports by the symbol they print with Shift held, mapped back to
// the unshifted character of the same key.
char unshifted(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Exclam:
        return '1';
    case Qt::Key_At:
        return '2';
    case Qt::Key_NumberSign:
        return '3';
    case Qt::Key_Dollar:
        return '4';
    case Qt::Key_Percent:
        return '5';
    case Qt::Key_AsciiCircum:
        return '6';
    case Qt::Key_Ampersand:
        return '7';
    case Qt::Key_Asterisk:
        return '8';
    case Qt::Key_ParenLeft:
        return '9';
    case Qt::Key_ParenRight:
        return '0';
    case Qt::Key_Underscore:
        return '-';
    case Qt::Key_Plus:
        return '=';
    case Qt::Key_BraceLeft:
        return '[';
    case Qt::Key_BraceRight:
        return ']';
    case Qt::Key_QuoteDbl:
        return '\'';
    case Qt::Key_Colon:
        return ';';
    case Qt::Key_Bar:
        return '\\';
    case Qt::Key_Less:
        return ',';
    case Qt::Key_Greater:
        return '.';
    case Qt::Key_Question:
        return '/';
    case Qt::Key_AsciiTilde:
        return '`';
    default:
        break;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return char('A' + (qtKey - Qt::Key_A));
    if (qtKey >= 0x20 && qtKey < 0x7f) return char(qtKey);
    return 0;
}

std::optional<quint32> keypadKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_0:
        return 82;
    case Qt::Key_1:
        return 83;
    case Qt::Key_2:
        return 84;
    case Qt::Key_3:
        return 85;
    case Qt::Key_4:
        return 86;
    case Qt::Key_5:
        return 87;
    case Qt::Key_6:
        return 88;
    case Qt::Key_7:
        return 89;
    case Qt::Key_8:
        return 91;
    case Qt::Key_9:
        return 92;
    case Qt::Key_Period:
        return 65;
    case Qt::Key_Asterisk:
        return 67;
    case Qt::Key_Plus:
        return 69;
    case Qt::Key_Slash:
        return 75;
    case Qt::Key_Enter:
        return 76;
    case Qt::Key_Minus:
        return 78;
    case Qt::Key_Equal:
        return 81;
    default:
        return std::nullopt;
    }
}

} // namespace

QString keyName(quint32 keyCode)
{
    switch (keyCode) {
    case 36:
        return QStringLiteral("Return");
    case 48:
        return QStringLiteral("Tab");
    case 49:
        return QStringLiteral("空格");
    case 51:
        return QStringLiteral("Delete");
    case 53:
        return QStringLiteral("Escape");
    case 115:
        return QStringLiteral("Home");
    case 116:
        return QStringLiteral("Page Up");
    case 117:
        return QStringLiteral("Forward Delete");
    case 119:
        return QStringLiteral("End");
    case 121:
        return QStringLiteral("Page Down");
    case 123:
        return QStringLiteral("←");
    case 124:
        return QStringLiteral("→");
    case 125:
        return QStringLiteral("↓");
    case 126:
        return QStringLiteral("↑");
    default:
        break;
    }
    for (std::size_t i = 0; i < kFunctionKeys.size(); ++i) {
        if (kFunctionKeys[i] == keyCode) return QStringLiteral("F") + QString::number(i + 1);
    }
    for (const auto& [code, ch] : kCharacterKeys) {
        if (code == keyCode) return QString(QLatin1Char(ch));
    }
    return QStringLiteral("键 ") + QString::number(keyCode);
}

QString label(quint32 keyCode, quint32 modifiers)
{
    QStringList parts;
    if (modifiers & controlMask) parts << QStringLiteral("Control");
    if (modifiers & optionMask) parts << QStringLiteral("Option");
    if (modifiers & commandMask) parts << QStringLiteral("Command");
    if (modifiers & shiftMask) parts << QStringLiteral("Shift");
    parts << keyName(keyCode);
    return parts.join(QStringLiteral(" + "));
}

std::optional<quint32> macKeyCode(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::KeypadModifier) {
        if (auto code = keypadKeyCode(qtKey)) return code;
    }
    switch (qtKey) {
    case Qt::Key_Return:
        return 36;
    case Qt::Key_Enter:
        return 76;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 48; // Shift + Tab arrives as Backtab
    case Qt::Key_Space:
        return 49;
    case Qt::Key_Backspace:
        return 51;
    case Qt::Key_Escape:
        return 53;
    case Qt::Key_Home:
        return 115;
    case Qt::Key_PageUp:
        return 116;
    case Qt::Key_Delete:
        return 117;
    case Qt::Key_End:
        return 119;
    case Qt::Key_PageDown:
        return 121;
    case Qt::Key_Left:
        return 123;
    case Qt::Key_Right:
        return 124;
    case Qt::Key_Down:
        return 125;
    case Qt::Key_Up:
        return 126;
    case Qt::Key_Help:
    case Qt::Key_Insert:
        return 114; // the Help key sits where Insert is
    case Qt::Key_F13:
        return 105;
    case Qt::Key_F14:
        return 107;
    case Qt::Key_F15:
        return 113;
    case Qt::Key_F16:
        return 106;
    case Qt::Key_F17:
        return 64;
    case Qt::Key_F18:
        return 79;
    case Qt::Key_F19:
        return 80;
    case Qt::Key_F20:
        return 90;
    // The modifier keys themselves.
    case Qt::Key_Super_R:
        return 54;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return 55;
    case Qt::Key_Shift:
        return 56;
    case Qt::Key_CapsLock:
        return 57;
    case Qt::Key_Alt:
        return 58;
    case Qt::Key_Control:
        return 59;
    case Qt::Key_AltGr:
        return 61;
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return 63;
    default:
        break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return kFunctionKeys[std::size_t(qtKey - Qt::Key_F1)];
    if (const char c = unshifted(qtKey)) return characterKeyCode(c);
    return std::nullopt;
}

bool isModifierKey(quint32 keyCode)
{
    return keyCode >= 54 && keyCode <= 63;
}

quint32 carbonModifiers(Qt::KeyboardModifiers modifiers)
{
    quint32 mask = 0;
    if (modifiers & Qt::ControlModifier) mask |= controlMask;
    if (modifiers & Qt::AltModifier) mask |= optionMask;
    if (modifiers & Qt::MetaModifier) mask |= commandMask;
    if (modifiers & Qt::ShiftModifier) mask |= shiftMask;
    return mask;
}

} // namespace HotKeyCodes
