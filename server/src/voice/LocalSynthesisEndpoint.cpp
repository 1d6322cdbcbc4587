#include "voice/LocalSynthesisEndpoint.h"

#include "service/ServerLog.h"
#include "synthesis/SpeechSynthesizer.h"
#include "voice/SynthesisSession.h"

#include <QUuid>

#include <atomic>

namespace {

// Holds one place among the sessions that may run at once.
struct SessionTicket {
    SessionTicket(std::shared_ptr<LocalSynthesisEndpoint::Active> active, QString user)
        : active(std::move(active)), user(std::move(user))
    {
        ++this->active->total;
        ++this->active->perUser[this->user];
    }
    ~SessionTicket()
    {
        --active->total;
        if (--active->perUser[user] <= 0) active->perUser.remove(user);
    }
    std::shared_ptr<LocalSynthesisEndpoint::Active> active;
    QString user;
};

// The sentence being spoken on one connection: its pieces go to espeak-ng
// one at a time, and the next one only while the socket has room.
struct Speaking {
    QStringList pieces;
    SynthesisSession::Job job;
    std::shared_ptr<std::atomic<bool>> stop;
    bool waitingForRoom = false;
    // The synthesizer's session for the voice session being spoken: a new
    // voice session's first piece goes before others' later ones.
    quint64 turns = 0;
    QString turnsFor;
};

} // namespace

LocalSynthesisEndpoint::LocalSynthesisEndpoint(SpeechSynthesizer& synthesizer, Settings settings)
    : m_synthesizer(synthesizer), m_settings(std::move(settings))
{
}

LocalSynthesisEndpoint::LocalSynthesisEndpoint(SpeechSynthesizer& synthesizer, int maxSessions)
    : LocalSynthesisEndpoint(synthesizer, Settings{maxSessions, maxSessions, {}, {}})
{
}

void LocalSynthesisEndpoint::accept(QWebSocket* socket, const AuthUser& user)
{
    VoiceSocket::Limits limits = m_settings.socket;
    limits.everyMessageCounts = false; // an empty sentence every few seconds is no reason to stay
    auto* link = new VoiceSocket(socket, limits);
    auto session = std::make_shared<SynthesisSession>(QUuid::createUuid().toString(QUuid::WithoutBraces));
    std::weak_ptr<SynthesisSession> weak = session;
    auto speaking = std::make_shared<Speaking>();
    auto spoken = std::make_shared<int>(0);

    session->send = [link](const QByteArray& frame) { link->send(frame); };
    session->close = [link](int code) { link->close(code); };
    session->onActivity = [link] { link->touch(); };
    session->admitSession = [active = m_active, max = m_settings.maxSessions, perUser = m_settings.sessionsPerUser,
                             id = user.id]() -> std::shared_ptr<void> {
        if (active->total >= max || active->perUser.value(id) >= perUser) return nullptr;
        return std::make_shared<SessionTicket>(active, id);
    };
    if (m_settings.admitSentence) {
        session->admitSentence = [admit = m_settings.admitSentence, user] { return admit(user); };
    }
    session->cancelSynthesis = [speaking] {
        if (speaking->stop) speaking->stop->store(true);
        speaking->stop.reset();
        speaking->pieces.clear();
        speaking->waitingForRoom = false;
    };

    // Speaks the next piece of the sentence, or ends the sentence after its last.
    auto speakNext = std::make_shared<std::function<void()>>();
    *speakNext = [&synthesizer = m_synthesizer, weak, speaking, link, spoken, breakOffAfter = m_breakOffAfter,
                  next = std::weak_ptr<std::function<void()>>(speakNext)] {
        const auto s = weak.lock();
        if (!s || !speaking->stop) return;
        if (link->isFull()) {
            speaking->waitingForRoom = true; // onDrained picks it up again
            return;
        }
        speaking->waitingForRoom = false;
        if (speaking->pieces.isEmpty()) {
            speaking->stop.reset();
            s->sentenceDone(Result<Unit, QString>::success(Unit{}));
            if (breakOffAfter && ++*spoken == *breakOffAfter) {
                ServerLog::log(QStringLiteral("测试模式：语音合成连接读完 %1 句后中断").arg(*spoken));
                link->close(1011);
            }
            return;
        }
        const auto stop = speaking->stop;
        synthesizer.stream(
            speaking->turns, speaking->pieces.takeFirst(), speaking->job.speaker, speaking->job.sampleRate,
            SynthesisSession::kMaxChunkBytes, stop,
            [weak](const QByteArray& pcm) {
                if (const auto s = weak.lock()) s->audio(pcm);
            },
            [weak, speaking, stop, next](Result<Unit, QString> result) {
                const auto s = weak.lock();
                if (!s || speaking->stop != stop) return;
                if (!result) {
                    speaking->stop.reset();
                    speaking->pieces.clear();
                    return s->sentenceDone(result);
                }
                if (const auto continueWith = next.lock()) (*continueWith)();
            });
    };
    session->synthesize = [&synthesizer = m_synthesizer, speaking, speakNext](const SynthesisSession::Job& job) {
        const bool opening = !speaking->turns || speaking->turnsFor != job.session;
        if (opening) {
            if (speaking->turns) synthesizer.closeSession(speaking->turns);
            speaking->turns = synthesizer.openSession();
            speaking->turnsFor = job.session;
        }
        speaking->job = job;
        // The session's first sound comes from a short first piece.
        speaking->pieces = SpeechSynthesizer::pieces(job.text, SpeechSynthesizer::kPieceCharacters,
                                                     opening ? SpeechSynthesizer::kFirstPieceCharacters : 0);
        if (speaking->pieces.isEmpty()) speaking->pieces << job.text;
        speaking->stop = std::make_shared<std::atomic<bool>>(false);
        (*speakNext)();
    };
    link->onDrained = [speaking, speakNext] {
        if (speaking->waitingForRoom) (*speakNext)();
    };
    // Closing the socket ends the session at once: nothing more is spoken for it.
    link->onClosed = [&synthesizer = m_synthesizer, session, speaking] {
        session->abandon();
        if (speaking->turns) synthesizer.closeSession(speaking->turns);
        speaking->turns = 0;
    };
    link->onBinary = [session](const QByteArray& frame) { session->receive(frame); };
    link->onText = [session] { session->receiveText(); };
}
