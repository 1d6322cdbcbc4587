#pragma once

#include <functional>
#include <memory>

class QToolButton;
class QVBoxLayout;
class QWidget;
class Settings;

// The pin button at the right end of a window's top bar, which switches the
// shared pin preference. Used by the main window and the challenge window.
namespace TitlebarPin {

// A borderless toggle button showing only an image, with the accessible name
// "窗口置顶"; `action` runs when it is pressed.
QToolButton* makeButton(QWidget* parent, std::function<void()> action);

// A pin button installed in `topBar` that switches the pin preference kept in
// `settings` when pressed.
QToolButton* makePreferenceButton(QWidget* topBar, const std::shared_ptr<Settings>& settings);

// Puts the button, 24 × 24, centred in a 32 × 28 container, at the right end
// of `topBar`, which must have a horizontal box layout.
void install(QToolButton* button, QWidget* topBar);

// State, image ("pin.fill" tinted with the accent colour when pinned, "pin"
// in the secondary colour when not) and tooltip.
void update(QToolButton* button, bool pinned);

// Applies the preference to a window: level 3 and behaviour 257 (floats on
// top) when pinned, 0 and 0 when not; then updates the button.
void apply(QWidget* window, QToolButton* button, bool pinned);

// The top bar that holds the pin: a thin strip above the window's content.
QWidget* makeTopBar(QWidget* window);

// A floating tool window's frame: closing only hides it, it uses the base
// font, and it holds the top bar above a content area ("contentView") with
// the standard margins, whose vertical layout is returned.
struct WindowFrame {
    QWidget* topBar;
    QVBoxLayout* content;
};
WindowFrame layOutWindow(QWidget* window, int contentSpacing);

} // namespace TitlebarPin
