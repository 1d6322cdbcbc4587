// A whole conversation with the server's voice sessions from arbitrary bytes.
// Input: a selector byte (low bit: speech or recognition; the other bits
// steer the fake synthesizer), then frames, each as a 2-byte big-endian
// length and that many bytes. Whatever arrives, every frame the server sends
// must be readable by the real client, nothing is sent after the close, and
// every session's place is given back.
#include "fuzz/FuzzSupport.h"
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"
#include "speech/recognition/ASRProtocol.h"
#include "voice/SynthesisSession.h"
#include "voice/TestTranscriptSession.h"

#include <cstdint>
#include <cstdlib>

using FuzzSupport::check;

namespace P = VolcengineBidirectionalTTSProtocol;

namespace {

void speech(uint8_t steer, const QList<QByteArray>& input)
{
    int tickets = 0;
    bool closed = false;
    int running = 0;
    {
        SynthesisSession session(QStringLiteral("conn"));
        session.send = [&](const QByteArray& frame) {
            check(!closed);
            check(P::parse(frame).has_value());
        };
        session.close = [&](int) { closed = true; };
        session.synthesize = [&](const SynthesisSession::Job& job) {
            check(running == 0); // one sentence at a time
            check(!job.text.isEmpty() && job.text.size() <= SynthesisSession::kMaxSentenceCharacters);
            check(job.sampleRate >= 8000 && job.sampleRate <= 48000);
            ++running;
        };
        session.cancelSynthesis = [&] { running = 0; };
        session.admitSession = [&]() -> std::shared_ptr<void> {
            if ((steer & 2) && tickets > 0) return nullptr; // a busy service now and then
            ++tickets;
            return std::shared_ptr<int>(new int(0), [&tickets](int* p) {
                --tickets;
                delete p;
            });
        };
        for (const QByteArray& frame : input) {
            if (frame.isEmpty() && (steer & 8)) {
                session.receiveText();
            } else {
                session.receive(frame);
            }
            // The engine answers between frames: some audio, then success or failure.
            if (running) {
                session.audio(QByteArray(int(frame.size() % 23000), 'p'));
                running = 0;
                session.sentenceDone((steer & 4) && frame.size() % 3 == 0
                                         ? Result<Unit, QString>::failure(QStringLiteral("engine"))
                                         : Result<Unit, QString>::success(Unit{}));
            }
        }
        if (closed) check(!session.isSynthesizing());
    }
    check(tickets == 0);
}

void recognition(const QList<QByteArray>& input)
{
    const QString transcript = QStringLiteral("打开访达");
    bool closed = false;
    TestTranscriptSession session(transcript);
    session.send = [&](const QByteArray& frame) {
        check(!closed);
        const auto response = ASRProtocol::parseResponse(frame);
        if (response) {
            check(transcript.startsWith(response.value().text().value_or(QString())));
        } else {
            // Refusals are the service's own error responses, never unreadable frames.
            check(response.error().asrError() && response.error().asrError()->kind() == ASRError::Kind::server);
        }
    };
    session.close = [&](int) { closed = true; };
    for (const QByteArray& frame : input)
        frame.isEmpty() ? session.receiveText() : session.receive(frame);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const auto input = FuzzSupport::frames(data + 1, size - 1);
    if (data[0] & 1) {
        recognition(input);
    } else {
        speech(data[0], input);
    }
    return 0;
}
