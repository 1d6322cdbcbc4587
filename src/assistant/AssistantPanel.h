#pragma once

#include "assistant/AssistantState.h"

#include <QString>

#include <functional>

// The choices of the main window's pop-ups. Each is a scoped enum whose
// values are the numbers stored in the user's defaults; the pop-up item tags
// are those same numbers:
//   RecognizerProvider: 0 system, 1 doubao   ("recognizerProvider")
//   VoiceProvider:      0 doubao, 1 system   ("voiceProvider")
//   AssistantVoiceStyle: 0 naturalFemale, 1 classicFemale ("assistantVoiceStyle")
// They are defined with the recogniser selection and the voice styles; the
// window only needs to pass them on.
enum class RecognizerProvider : int;
enum class VoiceProvider : int;
enum class AssistantVoiceStyle : int;

// How the account line is coloured: green signed in, secondary signed out,
// red when the login expired.
enum class AccountStatusTone { signedIn, signedOut, expired };

// The assistant's main window as the assistant controller sees it. The
// window holds no logic: it forwards every user action through a callback
// and shows what the controller pushes into it. Main thread only.
class AssistantPanel {
public:
    virtual ~AssistantPanel() = default;

    // User actions; each may be left empty.
    std::function<void()> onToggle; // talk button or Return
    std::function<void()> onClear;
    std::function<void(VoiceProvider)> onVoiceProviderChange;
    std::function<void(AssistantVoiceStyle)> onVoiceStyleChange;
    std::function<void()> onPreviewVoice;
    std::function<void(RecognizerProvider)> onRecognizerProviderChange;
    std::function<void(quint32 keyCode, quint32 modifiers)> onHotKeySave;
    std::function<void()> onLogin;
    std::function<void()> onLogout;
    std::function<void()> onHelp;
    // A question typed into the question field and sent with Return; trimmed,
    // never empty.
    std::function<void(const QString& question)> onAsk;
    std::function<void()> onOpenChallenge; // "快捷键闯关"

    // Status line, talk button, transcript and answer (with their placeholders
    // when empty), then the preview availability.
    virtual void render(const AssistantState& state, const QString& transcript, const QString& answer) = 0;

    // The notice line under the status; an empty text hides it.
    virtual void setNotice(const QString& text) = 0;

    // The display text of the global hot key. Also ends a recording in
    // progress, drops its pending combination and disables saving.
    virtual void setHotKeyLabel(const QString& text) = 0;

    // The account area: the status text (initially "未登录") and the two buttons.
    // `toolTip` is shown on the status line; empty: none.
    virtual void setAccountStatus(const QString& text, AccountStatusTone tone, const QString& toolTip) = 0;
    virtual void setLoginButton(bool visible, bool enabled) = 0;
    virtual void setLogoutButton(bool visible, bool enabled) = 0;

    // Select a pop-up item without calling its callback. Selecting the voice
    // also updates whether the style row and the preview are available.
    virtual void selectRecognizerProvider(RecognizerProvider provider) = 0;
    virtual void selectVoiceProvider(VoiceProvider provider) = 0;
    virtual void selectVoiceStyle(AssistantVoiceStyle style) = 0;

    // Brings the window to the front (centred when it was not visible) and
    // activates the application.
    virtual void showWindow() = 0;
    // Shows the window with the keyboard focus in the question field.
    virtual void focusQuestionField() = 0;
    virtual void hideWindow() = 0;
    virtual bool isWindowVisible() const = 0;
};
