#pragma once

#include "assistant/AssistantPanel.h"
#include "assistant/AssistantState.h"
#include "backend/BackendError.h"
#include "backend/BackendSession.h"
#include "backend/ChatMessage.h"
#include "backend/SessionHolder.h"
#include "knowledge/MacHardwareInfo.h"
#include "platform/Result.h"
#include "speech/output/AssistantVoiceStyle.h"
#include "speech/output/VoiceProvider.h"
#include "speech/recognition/RecognizerProvider.h"
#include "speech/recognition/SpeechRecognizing.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class AnswerSpeaker;
class AssistantAccount;
class AudioFilePlayerFactory;
class BackendClient;
class DiagnosticsRecorder;
class FrontmostApplication;
class HelpCenterWindow;
class LoginWindow;
class MacShortcutKnowledgeBase;
class MainQueue;
class NetworkAvailabilityMonitor;
class Scheduler;
class SerialQueueFactory;
class Settings;
class SpeechSynthesizer;
class StreamingPCMPlayer;
class VolcengineBidirectionalTTSClient;

// The voice assistant: one conversation, one voice turn at a time. The hot
// key (or the talk button) starts a recogniser; its final text becomes a
// question for the backend, built with the machine facts and matching
// shortcut knowledge; the streamed answer is shown at once and spoken
// sentence by sentence by the answer speaker. The account (login window,
// session, logout, expiry) is its own part; the turn follows its changes.
//
// Everything runs on the main thread. Every turn carries a fresh `turnID`;
// callbacks of an interrupted turn find a different one and are dropped.
class AssistantController : public std::enable_shared_from_this<AssistantController> {
public:
    // Everything the controller talks to. All members are required except
    // where a default is noted.
    struct Dependencies {
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<SerialQueueFactory> queues; // for loading the machine information
        std::shared_ptr<Settings> settings;

        std::shared_ptr<AssistantPanel> panel;
        std::shared_ptr<LoginWindow> loginWindow;
        std::shared_ptr<HelpCenterWindow> helpCenter;

        std::shared_ptr<SpeechRecognizing> speechRecognizer;     // the system's
        std::shared_ptr<SpeechRecognizing> volcengineRecognizer; // the cloud one
        std::shared_ptr<NetworkAvailabilityMonitor> networkMonitor;
        // Whether the microphone may already be used; empty: always.
        std::function<bool()> microphoneAuthorized;

        std::shared_ptr<BackendClient> backendClient;
        // The session of this run; the store behind it is read only at
        // start and when the login state is refreshed.
        std::shared_ptr<SessionHolder> sessionStore;

        std::shared_ptr<const MacShortcutKnowledgeBase> shortcutKnowledge;
        // What is known before the full probe ran (the model identifier).
        MacHardwareInfo initialHardwareInfo;
        // The full, blocking probe; run once on a background queue.
        std::function<MacHardwareInfo()> loadHardwareInfo;
        // The operating system's version as the platform words it.
        QString operatingSystemVersion;

        std::shared_ptr<SpeechSynthesizer> speechSynthesizer;
        std::shared_ptr<VolcengineBidirectionalTTSClient> bidirectionalTTS;
        std::shared_ptr<StreamingPCMPlayer> pcmPlayer; // 24 kHz
        std::shared_ptr<AudioFilePlayerFactory> previewPlayers;
        // The sample recording of a voice style; default: the shipped samples.
        std::function<std::optional<QUrl>(AssistantVoiceStyle)> previewURL;

        std::shared_ptr<DiagnosticsRecorder> diagnostics;
        // Sends the queued diagnostics events now; may be empty.
        std::function<void()> flushDiagnostics;
        std::shared_ptr<FrontmostApplication> frontmostApplication;
        // This program's own identifier, so that its windows never count as
        // the application the user came from.
        QString ownBundleIdentifier;
        qint64 ownProcessIdentifier = 0;

        // The saved global hot key's display text.
        QString hotKeyLabel;
    };

    static std::shared_ptr<AssistantController> create(Dependencies dependencies);
    ~AssistantController();

    AssistantController(const AssistantController&) = delete;
    AssistantController& operator=(const AssistantController&) = delete;

    // Set by the owner; each may be left empty. Main thread.
    std::function<void(const AssistantState&)> onStateChange;
    std::function<void(quint32 keyCode, quint32 modifiers)> onHotKeySave;
    std::function<void()> onWillStartListening;

    // --- launch and account ---
    // Once after launch: the main window when signed in, else the login window.
    void start();
    void refreshLoginState(bool reportErrors, std::function<void()> completion = {});
    void showMainWindow();
    void showHelpCenter();

    // --- the voice turn ---
    // Talk button, hot key and tray menu: start, finish or interrupt.
    void toggle();
    // Silence the assistant (a practice lesson starts); `failed` stays.
    void cancelCurrentTurn();
    void clearConversation();
    // The main window's preview button: the sample of the chosen cloud voice.
    void previewSelectedVoice();

    // --- what the owner and the tests may read ---
    const AssistantState& state() const { return m_state; }
    const QList<ChatMessage>& history() const { return m_history; }
    const std::optional<BackendSession>& session() const;
    const QString& lastExternalApp() const { return m_lastExternalApp; }
    const MacHardwareInfo& hardwareInfo() const { return m_hardwareInfo; }
    bool isAnswerGenerating() const { return m_isAnswerGenerating; }
    bool isHandlingExpiredSession() const;
    std::shared_ptr<SpeechRecognizing> activeRecognizer() const { return m_activeRecognizer; }
    AssistantPanel& panel() const { return *m_deps.panel; }

private:
    static constexpr int maxHistoryMessages = 12;

    explicit AssistantController(Dependencies dependencies);
    void wire();

    void startRecording();
    void beginRecognition(const std::shared_ptr<SpeechRecognizing>& recognizer);
    void fallbackToSystemRecognition(const QString& reason);
    void stopRecordingAndAsk();
    void stopCurrentTurn();
    void sendQuestion(const QString& text);
    // A question typed into the main window: the same turn as a recognised
    // one. Not signed in shows the login window; a recording is cancelled and
    // an answer in progress interrupted first. Empty text does nothing.
    void ask(const QString& text);
    // Signed in again: an expiry notice in the answer makes way.
    void resetAfterSuccessfulLogin();

    // Written by the main window's pop-ups.
    void setRecognizerProvider(RecognizerProvider provider);
    void setVoiceProvider(VoiceProvider provider);
    void setVoiceStyle(AssistantVoiceStyle style);

    void setState(const AssistantState& state);
    void render();
    void showNotice(const QString& text);
    void noteLastAction(const QString& action);
    void flushDiagnostics();
    QString recognizerDisplayName(const std::shared_ptr<SpeechRecognizing>& recognizer) const;
    void handlePermission(const std::shared_ptr<SpeechRecognizing>& recognizer, bool granted,
                          const std::optional<QString>& message);
    void recognizerTranscript(const std::shared_ptr<SpeechRecognizing>& from, const QString& text);
    void recognizerFinal(const std::shared_ptr<SpeechRecognizing>& from, const QString& text);
    void recognizerError(const std::shared_ptr<SpeechRecognizing>& from, const QString& message);
    void cancelListening();
    // No recogniser can work here: the question field instead of a failure.
    // `reason`: why the backend's recogniser failed, when it was tried.
    void offerTypedQuestion(const QString& reason = {});
    // The question (trimmed, not empty) to the backend; `sentLabel` names the
    // moment the turn's timing lines count from.
    void submitQuestion(const QString& question, const QString& sentLabel);

    void chatDelta(const QUuid& turn, const QString& piece);
    void chatFinished(const QUuid& turn, const QString& question, const Result<QString, BackendError>& result);
    void timing(const QString& label) const;

    // The single place where a spoken turn ends: the answer is complete and
    // nothing is left to hear.
    void endTurnIfAllSpoken();

    void applicationActivated(const QString& bundleIdentifier, const std::optional<QString>& name, qint64 pid);

    Dependencies m_deps;

    // Speech input.
    std::shared_ptr<SpeechRecognizing> m_activeRecognizer;

    // Knowledge.
    MacHardwareInfo m_hardwareInfo;

    // Speech output.
    std::shared_ptr<AnswerSpeaker> m_speaker;

    // The account.
    std::shared_ptr<AssistantAccount> m_account;

    // The turn.
    AssistantState m_state;
    QString m_currentTranscript;
    QString m_currentAnswer;
    QList<ChatMessage> m_history;
    QString m_lastExternalApp = QStringLiteral("Finder");
    QUuid m_turnID = QUuid::createUuid();
    std::optional<QDateTime> m_recognitionDate;
    bool m_didLogFirstCharacter = false;
    bool m_didLogPlaybackEnded = false;
    bool m_isAnswerGenerating = false;
};
