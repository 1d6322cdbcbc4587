#pragma once

#include <QString>

#include <functional>
#include <optional>

// The sign-in window as the assistant controller sees it: e-mail and a
// six-digit code, consent to the legal documents, a status line and the
// resend countdown. The window validates input and reports intent; the
// controller makes the backend calls and shows or hides the window.
// Main thread only.
class LoginWindow {
public:
    virtual ~LoginWindow() = default;

    // User intent; each may be left empty.
    std::function<void(const QString& email)> onRequestCode;                     // trimmed, not empty, consent given
    std::function<void(const QString& email, const QString& code)> onSubmitCode; // both trimmed, not empty
    // The user leaves without signing in: the browse button, or closing the
    // window (not when the program hides it with hideOnPurpose()).
    std::function<void()> onEnterApp;

    // Back to the login step: heading and subtitle, `message` in the status
    // line (red when `isError`; empty when absent), and the e-mail field
    // filled with `email` when one is given.
    virtual void resetToLoginStep(const std::optional<QString>& message = std::nullopt, bool isError = false,
                                  const std::optional<QString>& email = std::nullopt) = 0;

    // Progress and results of a step, e.g. "正在发送验证码…"; errors in red.
    virtual void setStatus(const QString& text, bool isError) = 0;

    // While a backend call runs the request-code button is disabled; it is
    // enabled again afterwards only if no countdown runs.
    virtual void setBusy(bool busy) = 0;

    // After a code was sent (60 seconds): the button reads "<n> 秒后重发",
    // counts down once a second and is enabled again after the last tick.
    virtual void startCodeCountdown(int seconds) = 0;
    // Stops it and titles the button "获取验证码"; its enabled state is the caller's.
    virtual void stopCodeCountdown() = 0;

    // Brings the window to the front (centred when it was not visible),
    // activates the application and focuses the e-mail field.
    virtual void showWindow() = 0;
    // Hides the window after a successful sign-in without reporting onEnterApp.
    virtual void hideOnPurpose() = 0;
    virtual bool isWindowVisible() const = 0;
};
