#include "voice/LocalSynthesisEndpoint.h"

#include "service/ServerLog.h"
#include "synthesis/SpeechSynthesizer.h"
#include "voice/SynthesisSession.h"
#include "voice/VoiceSocket.h"

#include <QUuid>

#include <atomic>

namespace {

// Holds one place among the sessions that may run at once.
struct SessionTicket {
    explicit SessionTicket(std::shared_ptr<int> active) : active(std::move(active)) { ++*this->active; }
    ~SessionTicket() { --*active; }
    std::shared_ptr<int> active;
};

} // namespace

LocalSynthesisEndpoint::LocalSynthesisEndpoint(SpeechSynthesizer& synthesizer, int maxSessions)
    : m_synthesizer(synthesizer), m_maxSessions(maxSessions)
{
}

void LocalSynthesisEndpoint::accept(QWebSocket* socket, const AuthUser&)
{
    auto* link = new VoiceSocket(socket, VoiceSocket::Limits{});
    auto session = std::make_shared<SynthesisSession>(QUuid::createUuid().toString(QUuid::WithoutBraces));
    std::weak_ptr<SynthesisSession> weak = session;
    // The running sentence's stop flag.
    auto running = std::make_shared<std::shared_ptr<std::atomic<bool>>>();

    session->send = [link](const QByteArray& frame) { link->send(frame); };
    session->close = [link](int code) { link->close(code); };
    session->admitSession = [active = m_active, max = m_maxSessions]() -> std::shared_ptr<void> {
        if (*active >= max) return nullptr;
        return std::make_shared<SessionTicket>(active);
    };
    session->cancelSynthesis = [running] {
        if (*running) (*running)->store(true);
    };
    auto spoken = std::make_shared<int>(0);
    session->synthesize = [&synthesizer = m_synthesizer, weak, running, link, spoken,
                           breakOffAfter = m_breakOffAfter](const SynthesisSession::Job& job) {
        auto stop = std::make_shared<std::atomic<bool>>(false);
        *running = stop;
        synthesizer.stream(
            job.text, job.speaker, job.sampleRate, stop,
            [weak](const QByteArray& pcm) {
                if (const auto s = weak.lock()) s->audio(pcm);
            },
            [weak, link, spoken, breakOffAfter](Result<Unit, QString> result) {
                const auto s = weak.lock();
                if (!s) return;
                s->sentenceDone(result);
                if (breakOffAfter && result && ++*spoken == *breakOffAfter) {
                    ServerLog::log(QStringLiteral("测试模式：语音合成连接读完 %1 句后中断").arg(*spoken));
                    link->close(1011);
                }
            });
    };
    link->onBinary = [session](const QByteArray& frame) { session->receive(frame); };
    link->onText = [session] { session->receiveText(); };
}
