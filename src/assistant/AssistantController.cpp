#include "assistant/AssistantController.h"

#include "assistant/AnswerSpeaker.h"
#include "assistant/AssistantAccount.h"
#include "assistant/AssistantQuestion.h"
#include "assistant/Weakly.h"
#include "backend/BackendClient.h"
#include "core/AppLog.h"
#include "core/DiagnosticsRecorder.h"
#include "help/HelpCenterWindow.h"
#include "knowledge/MacShortcutKnowledgeBase.h"
#include "platform/FrontmostApplication.h"
#include "platform/Queue.h"
#include "platform/Scheduler.h"
#include "platform/Settings.h"
#include "speech/recognition/NetworkAvailabilityMonitor.h"
#include "speech/recognition/RecognizerAutoFallback.h"

#include <QStringList>

namespace {

const QString kNotSignedInAnswer = QStringLiteral("登录后才能用语音问答，登录窗口已经打开。");
const QString kNotSignedInState = QStringLiteral("还没有登录账号");
const QString kNotHeard = QStringLiteral("没有听清，请再说一次");
const QString kOfflineRecognitionNotice = QStringLiteral("网络不可用，已自动改用系统识别。");
const QString kNoRecognizerNotice = QStringLiteral("这台电脑上暂时没有可用的中文语音识别，请直接输入问题。");
const QString kNoSystemRecognizerNotice = QStringLiteral("这台电脑没有系统语音识别，已改用增强识别。");
const QString kExpiredState = QStringLiteral("登录已过期，请重新登录");
const QString kCloudRecognizerName = QStringLiteral("增强识别");
const QString kSystemRecognizerName = QStringLiteral("系统识别");

} // namespace

std::shared_ptr<AssistantController> AssistantController::create(Dependencies dependencies)
{
    std::shared_ptr<AssistantController> controller(new AssistantController(std::move(dependencies)));
    controller->wire();
    return controller;
}

AssistantController::AssistantController(Dependencies dependencies)
    : m_deps(std::move(dependencies)), m_hardwareInfo(m_deps.initialHardwareInfo),
      m_speaker(
          AnswerSpeaker::create({m_deps.mainQueue, m_deps.settings, m_deps.sessionStore, m_deps.speechSynthesizer,
                                 m_deps.bidirectionalTTS, m_deps.pcmPlayer, m_deps.previewPlayers, m_deps.previewURL})),
      m_account(AssistantAccount::create({m_deps.panel, m_deps.loginWindow, m_deps.backendClient, m_deps.sessionStore}))
{
}

AssistantController::~AssistantController()
{
    if (m_deps.frontmostApplication) m_deps.frontmostApplication->stopObserving();
}

void AssistantController::wire()
{
    const std::weak_ptr<AssistantController> weak = weak_from_this();
    AssistantPanel& panel = *m_deps.panel;

    // The main window.
    panel.onToggle = weakly(weak, [](AssistantController& c) { c.toggle(); });
    panel.onClear = weakly(weak, [](AssistantController& c) { c.clearConversation(); });
    panel.onHelp = weakly(weak, [](AssistantController& c) { c.showHelpCenter(); });
    panel.onAsk = weakly(weak, [](AssistantController& c, const QString& question) { c.ask(question); });
    panel.onVoiceProviderChange =
        weakly(weak, [](AssistantController& c, VoiceProvider provider) { c.setVoiceProvider(provider); });
    panel.onVoiceStyleChange =
        weakly(weak, [](AssistantController& c, AssistantVoiceStyle style) { c.setVoiceStyle(style); });
    panel.onRecognizerProviderChange =
        weakly(weak, [](AssistantController& c, RecognizerProvider provider) { c.setRecognizerProvider(provider); });
    panel.onPreviewVoice = weakly(weak, [](AssistantController& c) { c.previewSelectedVoice(); });
    panel.onHotKeySave = weakly(weak, [](AssistantController& c, quint32 keyCode, quint32 modifiers) {
        if (c.onHotKeySave) c.onHotKeySave(keyCode, modifiers);
    });

    // The account; the conversation follows its changes.
    m_account->onSignedIn = weakly(weak, [](AssistantController& c) { c.resetAfterSuccessfulLogin(); });
    m_account->onSignedOut = weakly(weak, [](AssistantController& c) {
        c.cancelListening();
        c.stopCurrentTurn();
        c.showNotice(QString());
        c.m_currentAnswer = QStringLiteral("已经退出登录。");
        c.setState(AssistantState::idle());
    });
    m_account->onSessionExpired = weakly(weak, [](AssistantController& c) {
        c.cancelListening();
        c.stopCurrentTurn();
        c.showNotice(QString());
        c.setState(AssistantState::failed(kExpiredState));
    });

    // Both recognisers report the same way; the reporter decides about the
    // fall-back.
    for (const auto& recognizer : {m_deps.volcengineRecognizer, m_deps.speechRecognizer}) {
        const std::weak_ptr<SpeechRecognizing> from = recognizer;
        recognizer->onTranscript = weakly(
            weak, [from](AssistantController& c, const QString& text) { c.recognizerTranscript(from.lock(), text); });
        recognizer->onFinal =
            weakly(weak, [from](AssistantController& c, const QString& text) { c.recognizerFinal(from.lock(), text); });
        recognizer->onError = weakly(
            weak, [from](AssistantController& c, const QString& message) { c.recognizerError(from.lock(), message); });
    }

    // The machine information, off the main thread.
    if (m_deps.loadHardwareInfo && m_deps.queues) {
        auto queue = m_deps.queues->makeSerialQueue(QStringLiteral("voxbee.hardware-info"));
        queue->post([queue, load = m_deps.loadHardwareInfo, main = m_deps.mainQueue, weak] {
            MacHardwareInfo info = load();
            main->post([weak, info] {
                auto self = weak.lock();
                if (!self) return;
                self->m_hardwareInfo = info;
                AppLog::log(QStringLiteral("电脑机型：") + info.summary());
            });
        });
    }

    // The application the user came from.
    if (m_deps.frontmostApplication) {
        m_deps.frontmostApplication->onActivate =
            weakly(weak, [](AssistantController& c, const ActivatedApplication& app) {
                c.applicationActivated(app.bundleIdentifier, app.localizedName, app.processIdentifier);
            });
        m_deps.frontmostApplication->startObserving();
    }

    // The pop-ups and the hot key as stored.
    panel.selectRecognizerProvider(storedRecognizerProvider(*m_deps.settings));
    panel.selectVoiceProvider(storedVoiceProvider(*m_deps.settings));
    panel.selectVoiceStyle(AssistantVoiceStyles::stored(*m_deps.settings));
    panel.setHotKeyLabel(m_deps.hotKeyLabel);

    // The answer speaker.
    m_speaker->onNotice = weakly(weak, [](AssistantController& c, const QString& text) { c.showNotice(text); });
    m_speaker->onVoiceStarted = weakly(weak, [](AssistantController& c, AnswerSpeaker::Voice voice) {
        // Every system utterance announces `speaking` again, which re-renders.
        const auto kind = c.m_state.kind();
        if (kind == AssistantState::Kind::generating ||
            (voice == AnswerSpeaker::Voice::system && kind == AssistantState::Kind::speaking))
            c.setState(AssistantState::speaking());
    });
    m_speaker->onQuiet = weakly(weak, [](AssistantController& c) { c.endTurnIfAllSpoken(); });
}

// MARK: - State and small helpers

void AssistantController::setState(const AssistantState& state)
{
    m_state = state;
    if (state.isFailed()) AppLog::log(QStringLiteral("界面错误：") + state.message());
    render();
    if (onStateChange) onStateChange(m_state);
}

void AssistantController::render()
{
    m_deps.panel->render(m_state, m_currentTranscript, m_currentAnswer);
}

void AssistantController::showNotice(const QString& text)
{
    m_deps.panel->setNotice(text.trimmed());
}

void AssistantController::noteLastAction(const QString& action)
{
    m_deps.diagnostics->noteLastAction(action);
}

void AssistantController::flushDiagnostics()
{
    if (m_deps.flushDiagnostics) m_deps.flushDiagnostics();
}

void AssistantController::timing(const QString& label) const
{
    AppLog::timing(label, m_recognitionDate);
}

void AssistantController::setRecognizerProvider(RecognizerProvider provider)
{
    storeRecognizerProvider(*m_deps.settings, provider);
}

void AssistantController::setVoiceProvider(VoiceProvider provider)
{
    storeVoiceProvider(*m_deps.settings, provider);
}

void AssistantController::setVoiceStyle(AssistantVoiceStyle style)
{
    m_deps.settings->setInteger(AssistantVoiceStyles::settingsKey, AssistantVoiceStyles::rawValue(style));
}

void AssistantController::applicationActivated(const QString& bundleIdentifier, const std::optional<QString>& name,
                                               qint64 pid)
{
    const bool isOwn = (!m_deps.ownBundleIdentifier.isEmpty() && bundleIdentifier == m_deps.ownBundleIdentifier) ||
                       (m_deps.ownProcessIdentifier != 0 && pid == m_deps.ownProcessIdentifier);
    if (isOwn || !name || name->isEmpty()) return;
    m_lastExternalApp = *name;
}

// MARK: - The voice turn

void AssistantController::toggle()
{
    switch (m_state.kind()) {
    case AssistantState::Kind::generating:
    case AssistantState::Kind::speaking:
        stopCurrentTurn();
        setState(AssistantState::idle());
        break;
    case AssistantState::Kind::listening:
        stopRecordingAndAsk();
        break;
    case AssistantState::Kind::idle:
    case AssistantState::Kind::failed:
        startRecording();
        break;
    }
}

void AssistantController::cancelCurrentTurn()
{
    switch (m_state.kind()) {
    case AssistantState::Kind::generating:
    case AssistantState::Kind::speaking:
        stopCurrentTurn();
        break;
    case AssistantState::Kind::listening:
        if (m_activeRecognizer) m_activeRecognizer->cancel();
        break;
    case AssistantState::Kind::idle:
    case AssistantState::Kind::failed:
        return;
    }
    setState(AssistantState::idle());
}

void AssistantController::cancelListening()
{
    // A recording abandoned by clearing or signing out must not turn into a
    // question a moment later.
    if (m_state.kind() == AssistantState::Kind::listening && m_activeRecognizer) m_activeRecognizer->cancel();
}

void AssistantController::clearConversation()
{
    cancelListening();
    stopCurrentTurn();
    m_history.clear();
    m_currentTranscript.clear();
    m_currentAnswer = QStringLiteral("对话已经清空。");
    showNotice(QString());
    setState(AssistantState::idle());
}

void AssistantController::startRecording()
{
    noteLastAction(QStringLiteral("开始录音"));
    if (onWillStartListening) onWillStartListening();

    if (!session()) {
        m_currentTranscript.clear();
        m_currentAnswer = kNotSignedInAnswer;
        setState(AssistantState::failed(kNotSignedInState));
        m_account->showLoginWindowAtFirstStep();
        return;
    }

    stopCurrentTurn();
    m_currentTranscript.clear();
    m_currentAnswer.clear();
    setState(AssistantState::listening());
    if (m_activeRecognizer) m_activeRecognizer->cancel();

    const RecognizerProvider preferred = storedRecognizerProvider(*m_deps.settings);
    const bool networkAvailable = m_deps.networkMonitor->available();
    const RecognizerSelection selection = RecognizerAutoFallback::select(preferred, networkAvailable);
    showNotice(selection.notice.value_or(QString()));

    bool cloud = selection.provider == RecognizerProvider::doubao;
    if (!cloud && !m_deps.speechRecognizer->canRecognize()) {
        if (!networkAvailable) {
            AppLog::log(QStringLiteral("本机没有系统识别，网络也不可用"));
            offerTypedQuestion();
            return;
        }
        // The backend may still recognise what this machine cannot.
        AppLog::log(QStringLiteral("本机没有系统识别，改用增强识别"));
        showNotice(kNoSystemRecognizerNotice);
        cloud = true;
    }
    AppLog::log(QStringLiteral("开始录音，识别方式=") + (cloud ? kCloudRecognizerName : kSystemRecognizerName) +
                QStringLiteral("，网络=") + (networkAvailable ? QStringLiteral("可用") : QStringLiteral("不可用")));
    beginRecognition(cloud ? m_deps.volcengineRecognizer : m_deps.speechRecognizer);
}

void AssistantController::offerTypedQuestion(const QString& reason)
{
    cancelListening();
    m_activeRecognizer.reset();
    setState(AssistantState::idle());
    // What failed comes first, so that a broken service is not mistaken for
    // a missing one.
    showNotice(reason.isEmpty()
                   ? kNoRecognizerNotice
                   : QStringLiteral("增强识别没有成功：") + reason + QLatin1Char('\n') + kNoRecognizerNotice);
    m_deps.panel->focusQuestionField();
}

QString AssistantController::recognizerDisplayName(const std::shared_ptr<SpeechRecognizing>& recognizer) const
{
    return recognizer == m_deps.volcengineRecognizer ? kCloudRecognizerName : kSystemRecognizerName;
}

void AssistantController::beginRecognition(const std::shared_ptr<SpeechRecognizing>& recognizer)
{
    m_activeRecognizer = recognizer;
    const QString name = recognizerDisplayName(recognizer);
    m_deps.diagnostics->noteRecognizer(name);
    noteLastAction(QStringLiteral("请求麦克风权限，准备") + name);

    // The permission prompt should appear over the main window.
    if (m_deps.microphoneAuthorized && !m_deps.microphoneAuthorized()) m_deps.panel->showWindow();

    const std::weak_ptr<AssistantController> weak = weak_from_this();
    const std::weak_ptr<SpeechRecognizing> weakRecognizer = recognizer;
    const auto main = m_deps.mainQueue;
    recognizer->requestPermissions([weak, weakRecognizer, main](bool granted, std::optional<QString> message) {
        main->post([weak, weakRecognizer, granted, message] {
            auto self = weak.lock();
            auto recognizer = weakRecognizer.lock();
            if (self && recognizer) self->handlePermission(recognizer, granted, message);
        });
    });
}

void AssistantController::handlePermission(const std::shared_ptr<SpeechRecognizing>& recognizer, bool granted,
                                           const std::optional<QString>& message)
{
    // Answers after the user left the recording (or after a switch to the
    // other recogniser) are stale.
    if (m_state.kind() != AssistantState::Kind::listening || recognizer != m_activeRecognizer) return;
    const QString name = recognizerDisplayName(recognizer);
    AppLog::log(QStringLiteral("麦克风权限：") + (granted ? QStringLiteral("允许") : QStringLiteral("拒绝")) +
                QLatin1Char(' ') + message.value_or(QString()));

    if (!granted) {
        const QString text = message && !message->isEmpty() ? *message : QStringLiteral("没有麦克风或语音识别权限");
        m_deps.diagnostics->record(
            QStringLiteral("recording_start_failed"), text,
            {{QStringLiteral("phase"), QStringLiteral("request_permission")}, {QStringLiteral("recognizer"), name}});
        flushDiagnostics();
        setState(AssistantState::failed(text));
        return;
    }

    noteLastAction(QStringLiteral("正在录音（") + name + QStringLiteral("）"));
    const auto started = recognizer->start();
    if (!started.ok()) {
        const QString& error = started.error();
        AppLog::log(QStringLiteral("启动录音失败：") + error);
        m_deps.diagnostics->record(
            QStringLiteral("recording_start_failed"), error,
            {{QStringLiteral("phase"), QStringLiteral("start_recognizer")}, {QStringLiteral("recognizer"), name}});
        flushDiagnostics();
        setState(AssistantState::failed(QStringLiteral("启动录音失败：") + error));
    }
}

void AssistantController::recognizerTranscript(const std::shared_ptr<SpeechRecognizing>& from, const QString& text)
{
    if (!from || from != m_activeRecognizer || m_state.kind() != AssistantState::Kind::listening) return;
    m_currentTranscript = text;
    render();
}

void AssistantController::recognizerFinal(const std::shared_ptr<SpeechRecognizing>& from, const QString& text)
{
    if (!from || from != m_activeRecognizer || m_state.kind() != AssistantState::Kind::listening) return;
    sendQuestion(text);
}

void AssistantController::recognizerError(const std::shared_ptr<SpeechRecognizing>& from, const QString& message)
{
    if (!from || from != m_activeRecognizer || m_state.kind() != AssistantState::Kind::listening) return;
    // The service failing before any text is a reason to try the other
    // recogniser; having heard nothing is not: the user said nothing.
    if (from == m_deps.volcengineRecognizer && m_currentTranscript.isEmpty() && message != kNotHeard) {
        fallbackToSystemRecognition(message);
        return;
    }
    const QString shown = m_currentTranscript.trimmed();
    if (message == kNotHeard && !shown.isEmpty()) {
        AppLog::log(QStringLiteral("系统识别收尾为空，改用界面已显示文字继续提问"));
        sendQuestion(shown);
        return;
    }
    AppLog::log(QStringLiteral("识别失败：") + message);
    setState(AssistantState::failed(message));
}

void AssistantController::fallbackToSystemRecognition(const QString& reason)
{
    if (m_state.kind() != AssistantState::Kind::listening || m_activeRecognizer != m_deps.volcengineRecognizer) return;
    AppLog::log(QStringLiteral("豆包识别未建立连接，自动改用系统识别：") + reason);
    m_activeRecognizer.reset();
    m_deps.volcengineRecognizer->cancel();
    m_currentTranscript.clear();
    if (!m_deps.speechRecognizer->canRecognize()) {
        AppLog::log(QStringLiteral("本机没有系统识别，请用户直接输入问题"));
        offerTypedQuestion(reason);
        return;
    }
    // Say why: an offline machine and a refusing service need different help.
    showNotice(m_deps.networkMonitor->available()
                   ? QStringLiteral("增强识别暂时不可用（") + reason + QStringLiteral("），已自动改用系统识别。")
                   : kOfflineRecognitionNotice);
    beginRecognition(m_deps.speechRecognizer);
}

void AssistantController::stopRecordingAndAsk()
{
    noteLastAction(QStringLiteral("结束录音并提交问题"));
    if (m_activeRecognizer) m_activeRecognizer->stop();
}

void AssistantController::stopCurrentTurn()
{
    AppLog::log(QStringLiteral("用户打断：停止当前轮"));
    m_turnID = QUuid::createUuid();
    m_isAnswerGenerating = false;
    m_deps.backendClient->cancelChatStream();
    m_speaker->interrupt();
}

// MARK: - Question and answer

void AssistantController::ask(const QString& text)
{
    const QString question = text.trimmed();
    if (question.isEmpty()) return;
    noteLastAction(QStringLiteral("输入问题"));
    AppLog::log(QStringLiteral("输入的问题：") + question);
    if (onWillStartListening) onWillStartListening();
    switch (m_state.kind()) {
    case AssistantState::Kind::listening:
        // The typed question replaces whatever was being said.
        cancelListening();
        m_activeRecognizer.reset();
        break;
    case AssistantState::Kind::generating:
    case AssistantState::Kind::speaking:
        stopCurrentTurn();
        break;
    case AssistantState::Kind::idle:
    case AssistantState::Kind::failed:
        break;
    }
    submitQuestion(question, QStringLiteral("问题已发送"));
}

void AssistantController::sendQuestion(const QString& text)
{
    const QString question = text.trimmed();
    AppLog::log(QStringLiteral("识别结果：") + question);
    if (question.isEmpty()) {
        setState(AssistantState::failed(kNotHeard));
        return;
    }
    submitQuestion(question, QStringLiteral("识别完成"));
}

void AssistantController::submitQuestion(const QString& question, const QString& sentLabel)
{
    m_currentTranscript = question;
    showNotice(QString());
    noteLastAction(QStringLiteral("正在生成回答"));

    if (!session()) {
        m_currentAnswer = kNotSignedInAnswer;
        setState(AssistantState::failed(kNotSignedInState));
        m_account->showLoginWindowAtFirstStep();
        return;
    }

    m_currentAnswer.clear();
    setState(AssistantState::generating());

    const AssistantQuestion composed = AssistantQuestion::compose(
        *m_deps.shortcutKnowledge, {m_deps.operatingSystemVersion, m_hardwareInfo.summary(), m_lastExternalApp},
        m_history, question);
    const QList<ChatMessage>& messages = composed.messages;
    AppLog::log(QStringLiteral("对话历史：") + QString::number(m_history.size()) + QStringLiteral(" 条（最多 ") +
                QString::number(maxHistoryMessages) + QStringLiteral(" 条）"));

    m_turnID = QUuid::createUuid();
    m_recognitionDate = m_deps.scheduler->now();
    m_didLogFirstCharacter = false;
    m_didLogPlaybackEnded = false;
    m_isAnswerGenerating = true;
    m_speaker->beginTurn(m_recognitionDate);

    AppLog::timing(sentLabel);

    const std::weak_ptr<AssistantController> weak = weak_from_this();
    const QUuid turn = m_turnID;
    m_deps.backendClient->chatStream(
        session()->token, messages,
        weakly(weak, [turn](AssistantController& c, const QString& piece) { c.chatDelta(turn, piece); }),
        weakly(weak, [turn, question](AssistantController& c, Result<QString, BackendError> result) {
            c.chatFinished(turn, question, result);
        }));
}

void AssistantController::chatDelta(const QUuid& turn, const QString& piece)
{
    if (turn != m_turnID) return;
    if (!m_didLogFirstCharacter) {
        m_didLogFirstCharacter = true;
        timing(QStringLiteral("后台返回第一个字"));
    }
    m_currentAnswer += piece;
    render();
    m_speaker->appendAnswer(piece);
}

void AssistantController::chatFinished(const QUuid& turn, const QString& question,
                                       const Result<QString, BackendError>& result)
{
    if (turn != m_turnID) return;
    m_isAnswerGenerating = false;

    if (result.ok()) {
        const QString& answer = result.value();
        timing(QStringLiteral("后台回答完成"));
        AppLog::log(QStringLiteral("助手回答：") + answer);
        m_currentAnswer = answer;
        const bool sawDelta = m_didLogFirstCharacter;
        if (!sawDelta && !answer.isEmpty()) {
            m_didLogFirstCharacter = true;
            timing(QStringLiteral("后台返回第一个字"));
        }
        m_history.append({QStringLiteral("user"), question});
        m_history.append({QStringLiteral("assistant"), answer});
        if (m_history.size() > maxHistoryMessages) m_history.remove(0, m_history.size() - maxHistoryMessages);
        render();
        // An answer that came only with the finish event has not been cut
        // into sentences yet.
        if (!sawDelta) m_speaker->appendAnswer(answer);
        m_speaker->finishAnswer();
        endTurnIfAllSpoken();
        return;
    }

    const BackendError& error = result.error();
    AppLog::log(QStringLiteral("后台问答失败：") + error.description());
    m_speaker->stop();
    const bool wasHandlingExpiry = m_account->isHandlingExpiredSession();
    const bool expired = m_account->endSessionIfRejected(error);
    const QString message = error.userMessage(BackendOperation::chat);
    const bool answerWasEmpty = m_currentAnswer.isEmpty();
    if (answerWasEmpty) {
        m_currentAnswer = message;
    } else {
        m_currentAnswer += QStringLiteral("\n\n（") + message + QStringLiteral("）");
    }
    if (!expired) {
        setState(AssistantState::failed(QStringLiteral("问答失败")));
    } else if (wasHandlingExpiry) {
        // The expiry was already handled by an earlier reply; this turn
        // still has to end rather than hang in `generating`.
        setState(AssistantState::failed(kExpiredState));
    }
    render();
    if (answerWasEmpty) m_speaker->speakErrorMessage(message);
}

void AssistantController::endTurnIfAllSpoken()
{
    if (m_isAnswerGenerating || !m_speaker->isQuiet()) return;
    const auto kind = m_state.kind();
    if (kind != AssistantState::Kind::generating && kind != AssistantState::Kind::speaking) return;
    if (!m_didLogPlaybackEnded) {
        m_didLogPlaybackEnded = true;
        timing(QStringLiteral("全部播完"));
    }
    setState(AssistantState::idle());
}

void AssistantController::previewSelectedVoice()
{
    m_speaker->previewSelectedVoice();
}

// MARK: - Account

void AssistantController::start()
{
    m_account->start();
}

void AssistantController::refreshLoginState(bool reportErrors, std::function<void()> completion)
{
    m_account->refreshLoginState(reportErrors, std::move(completion));
}

const std::optional<BackendSession>& AssistantController::session() const
{
    return m_account->session();
}

bool AssistantController::isHandlingExpiredSession() const
{
    return m_account->isHandlingExpiredSession();
}

void AssistantController::showMainWindow()
{
    m_deps.panel->showWindow();
}

void AssistantController::showHelpCenter()
{
    m_deps.helpCenter->showWindow();
}

void AssistantController::resetAfterSuccessfulLogin()
{
    if (m_currentAnswer.contains(QStringLiteral("登录已过期")))
        m_currentAnswer = QStringLiteral("已重新登录，可以继续提问。");
    showNotice(QString());
    setState(AssistantState::idle());
}
