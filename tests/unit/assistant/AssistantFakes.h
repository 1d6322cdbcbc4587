#pragma once

// Test doubles of the assistant's views and recognisers, shared by the unit
// and integration tests of the assistant.

#include "assistant/AssistantPanel.h"
#include "backend/LoginWindow.h"
#include "help/HelpCenterWindow.h"
#include "speech/output/AssistantVoiceStyle.h"
#include "speech/output/VoiceProvider.h"
#include "speech/recognition/RecognizerProvider.h"
#include "speech/recognition/SpeechRecognizing.h"

#include <QStringList>

#include <vector>

// A recogniser the test speaks through: `grant`, `transcript`, `final`, `fail`.
class FakeRecognizer : public SpeechRecognizing {
public:
    using PermissionCompletion = std::function<void(bool granted, std::optional<QString> message)>;

    void requestPermissions(PermissionCompletion completion) override
    {
        ++permissionRequests;
        m_permission = std::move(completion);
    }
    Result<Unit, QString> start() override
    {
        ++startCount;
        if (startError) return Result<Unit, QString>::failure(*startError);
        running = true;
        return Result<Unit, QString>::success({});
    }
    void stop() override { ++stopCount; }
    void cancel() override
    {
        ++cancelCount;
        running = false;
    }
    bool canRecognize() const override { return recognizes; }

    // The permission answer; false when none was asked for.
    bool grant(bool granted = true, std::optional<QString> message = std::nullopt)
    {
        if (!m_permission) return false;
        auto completion = std::exchange(m_permission, {});
        completion(granted, message);
        return true;
    }
    void transcript(const QString& text)
    {
        if (onTranscript) onTranscript(text);
    }
    void final(const QString& text)
    {
        running = false;
        if (onFinal) onFinal(text);
    }
    void fail(const QString& message)
    {
        running = false;
        if (onError) onError(message);
    }

    std::optional<QString> startError;
    bool recognizes = true; // false: no engine on this machine
    bool running = false;
    int permissionRequests = 0;
    int startCount = 0;
    int stopCount = 0;
    int cancelCount = 0;

private:
    PermissionCompletion m_permission;
};

class FakePanel : public AssistantPanel {
public:
    struct Rendered {
        AssistantState state;
        QString transcript;
        QString answer;
    };

    void render(const AssistantState& state, const QString& transcript, const QString& answer) override
    {
        renders.push_back({state, transcript, answer});
    }
    void setNotice(const QString& text) override
    {
        notice = text;
        notices.append(text);
    }
    void setHotKeyLabel(const QString& text) override { hotKeyLabel = text; }
    void setAccountStatus(const QString& text, AccountStatusTone tone, const QString& toolTip) override
    {
        accountStatus = text;
        accountTone = tone;
        accountToolTip = toolTip;
    }
    void setLoginButton(bool visible, bool enabled) override { loginButton = {visible, enabled}; }
    void setLogoutButton(bool visible, bool enabled) override { logoutButton = {visible, enabled}; }
    void selectRecognizerProvider(RecognizerProvider provider) override { recognizerProvider = provider; }
    void selectVoiceProvider(VoiceProvider provider) override { voiceProvider = provider; }
    void selectVoiceStyle(AssistantVoiceStyle style) override { voiceStyle = style; }
    void showWindow() override
    {
        visible = true;
        ++showCount;
    }
    void hideWindow() override
    {
        visible = false;
        ++hideCount;
    }
    bool isWindowVisible() const override { return visible; }
    void focusQuestionField() override
    {
        showWindow();
        ++questionFieldFocusCount;
    }

    const Rendered& last() const { return renders.back(); }

    std::vector<Rendered> renders;
    QString notice;
    QStringList notices;
    QString hotKeyLabel;
    QString accountStatus = QStringLiteral("未登录");
    std::optional<AccountStatusTone> accountTone;
    QString accountToolTip;
    std::pair<bool, bool> loginButton{true, true};
    std::pair<bool, bool> logoutButton{false, false};
    std::optional<RecognizerProvider> recognizerProvider;
    std::optional<VoiceProvider> voiceProvider;
    std::optional<AssistantVoiceStyle> voiceStyle;
    bool visible = false;
    int showCount = 0;
    int questionFieldFocusCount = 0;
    int hideCount = 0;
};

class FakeLoginWindow : public LoginWindow {
public:
    struct Reset {
        std::optional<QString> message;
        bool isError = false;
        std::optional<QString> email;
    };
    struct Status {
        QString text;
        bool isError = false;
    };

    void resetToLoginStep(const std::optional<QString>& message, bool isError,
                          const std::optional<QString>& email) override
    {
        resets.push_back({message, isError, email});
    }
    void setStatus(const QString& text, bool isError) override { statuses.push_back({text, isError}); }
    void setBusy(bool value) override { busy.push_back(value); }
    void startCodeCountdown(int seconds) override { countdown = seconds; }
    void stopCodeCountdown() override { countdown = 0; }
    void showWindow() override
    {
        visible = true;
        ++showCount;
    }
    void hideOnPurpose() override
    {
        visible = false;
        ++hideOnPurposeCount;
    }
    bool isWindowVisible() const override { return visible; }

    std::vector<Reset> resets;
    std::vector<Status> statuses;
    std::vector<bool> busy;
    int countdown = 0;
    bool visible = false;
    int showCount = 0;
    int hideOnPurposeCount = 0;
};

class FakeHelpCenter : public HelpCenterWindow {
public:
    void showWindow() override { ++showCount; }
    int showCount = 0;
};
