#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

// The look shared by the program's windows: the system colours and type
// sizes they were drawn with, symbol icons, window levels.
namespace WindowStyle {

enum class Color { label, secondaryLabel, accent, systemBlue, systemOrange, systemGreen, systemRed };
QColor color(Color role);

// A font of `pointSize` points (one point is one logical pixel, as on the
// screens the layout was drawn for) in the Chinese UI font.
QFont font(int pointSize, QFont::Weight weight = QFont::Normal);
// Gives a top-level window the Chinese UI font at 13 points; children inherit it.
void applyBaseFont(QWidget* window);

// A label's text colour.
void setTextColor(QLabel* label, Color role);
// The text colour a label shows (for tests and self-tests).
QColor textColor(const QLabel* label);

// Symbols drawn in code, tinted: "pin", "pin.fill", "questionmark.circle",
// "speaker.wave.2", "info.circle", "play.fill", "mic", "checkmark.circle",
// "arrow.right", "trash", and the tray's "mic.fill", "waveform.circle.fill",
// "ellipsis.circle.fill", "speaker.wave.2.fill". An unknown name gives a null icon.
QIcon symbol(const QString& name, const QColor& tint, int pointSize = 13);

// The window level and collection behaviour the window was given, kept on the
// window so that tests can read them; level 3 and above floats on top.
void setWindowLevel(QWidget* window, int level, int collectionBehavior);
int windowLevel(const QWidget* window);
int collectionBehavior(const QWidget* window);

// Shows the window in front of the others (centred on its screen when it was
// not visible) and activates it.
void bringToFront(QWidget* window);

} // namespace WindowStyle
