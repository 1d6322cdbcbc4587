#pragma once

#include "speech/output/VoiceFailover.h"
#include "platform/SpeechSynthesizer.h"
#include "speech/output/AssistantVoiceStyle.h"
#include "speech/output/SpeechSplitter.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AudioFilePlayer;
class AudioFilePlayerFactory;
class MainQueue;
class SessionHolder;
class Settings;
class StreamingPCMPlayer;
class VolcengineBidirectionalTTSClient;
class VolcengineBidirectionalError;

// Speaks the assistant's answer while it is still being written: cuts it
// into sentences and hands each to the voice the user chose. The cloud voice
// streams one session per turn into the PCM player; when it cannot start or
// fails, the rest of the turn goes to the system voice, after the cloud
// audio already received has played, and no sentence the user already heard
// is repeated. Also plays the voice preview.
//
// Main thread. The turn's state is the owner's; the speaker reports through
// its callbacks and answers whether anything is still to be heard.
class AnswerSpeaker : public std::enable_shared_from_this<AnswerSpeaker> {
public:
    struct Dependencies {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<Settings> settings; // the voice provider and style
        // Whether a session is stored: the cloud voice is tried only then.
        std::shared_ptr<const SessionHolder> sessions;
        std::shared_ptr<SpeechSynthesizer> speechSynthesizer;
        std::shared_ptr<VolcengineBidirectionalTTSClient> bidirectionalTTS;
        std::shared_ptr<StreamingPCMPlayer> pcmPlayer; // 24 kHz
        std::shared_ptr<AudioFilePlayerFactory> previewPlayers;
        // The sample recording of a voice style; default: the shipped samples.
        std::function<std::optional<QUrl>(AssistantVoiceStyle)> previewURL;
    };

    enum class Voice { cloud, system };

    static std::shared_ptr<AnswerSpeaker> create(Dependencies dependencies);
    ~AnswerSpeaker();

    AnswerSpeaker(const AnswerSpeaker&) = delete;
    AnswerSpeaker& operator=(const AnswerSpeaker&) = delete;

    // Set by the owner; each may be left empty.
    // A line for the main window's notice.
    std::function<void(const QString&)> onNotice;
    // Audio of the turn became audible: the cloud player started, or a system
    // utterance of this turn started.
    std::function<void(Voice)> onVoiceStarted;
    // Nothing is left to play or to wait for; the turn may end.
    std::function<void()> onQuiet;

    // A new answer; the voice timing lines count from `startedAt`. The cloud
    // voice's session opens here, while the answer is still being written.
    void beginTurn(const std::optional<QDateTime>& startedAt);
    // A piece of the streamed answer; complete sentences are spoken at once.
    void appendAnswer(const QString& piece);
    // The answer is complete: its remainder is spoken and the cloud session
    // told that no more text follows.
    void finishAnswer();
    // The answer failed before any of it was written: the error text is
    // spoken instead.
    void speakErrorMessage(const QString& message);

    // Silences every voice and the preview; the turn's callbacks still count.
    void stop();
    // The turn was interrupted: silences everything, and the late callbacks
    // of its voices no longer count.
    void interrupt();

    void previewSelectedVoice();

    // Nothing queued, playing, or waiting for the cloud voice.
    bool isQuiet() const;

private:
    explicit AnswerSpeaker(Dependencies dependencies);
    void wire();

    void openCloudSessionAhead();
    bool startCloudSession();
    bool dropUnusedCloudSession();
    void enqueueSpeech(const QString& sentence);
    void resetSession();
    void endCloudSession(const QString& timingLabel);
    void speakWithSystemVoice(const QString& text);
    void failOverToSystem(const QString& text);
    void pumpSpeech();
    void pumpSystemSpeech();
    void reportIfQuiet();
    void notice(const QString& text);
    void timing(const QString& label) const;
    void firstVoiceStarted();

    void bidirectionalReady(const QUuid& token);
    void bidirectionalAudio(const QByteArray& pcm, const QUuid& token);
    void bidirectionalFinished(const QUuid& token);
    void bidirectionalError(const VolcengineBidirectionalError& error, const QStringList& unplayed, const QUuid& token);
    void systemUtteranceStarted(SpeechSynthesizer::UtteranceID id);
    void systemUtteranceEnded(SpeechSynthesizer::UtteranceID id);
    void previewEnded(AudioFilePlayer* player);

    Dependencies m_deps;

    std::unique_ptr<AudioFilePlayer> m_voicePreviewPlayer;
    SpeechSplitter m_speechSplitter{QString(), 20};
    VoiceFailover m_failover;
    QStringList m_pendingSystemSentences;
    int m_pendingSystemUtterances = 0;
    // The utterances counted in m_pendingSystemUtterances, so that events of
    // utterances cancelled by an earlier stop do not count against this turn.
    QSet<SpeechSynthesizer::UtteranceID> m_systemUtterances;

    // False once the turn was interrupted, until the next one begins.
    bool m_isTurnCurrent = false;
    // The turn's cloud session was opened with the question, and whether any
    // sentence has gone into the turn's cloud session yet.
    bool m_sessionOpenedAhead = false;
    bool m_sentToCloud = false;
    std::optional<QDateTime> m_turnStartedAt;
    bool m_didLogFirstBidirectionalChunk = false;
    bool m_didLogFirstVoice = false;
};
