// espeak-ng inside the server against espeak-ng on its own: the same
// sentences spoken by the library called directly in this process, and by
// the server's SpeechSynthesizer (scheduler, worker, espeak-ng child process,
// rate conversion to 24 kHz, chunks handed to the caller's thread). Rounds
// alternate, so load from elsewhere hits both alike.
#include "synthesis/SpeechSynthesizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <espeak-ng/speak_lib.h>

#include <memory>

namespace {

const QStringList kSentences{
    QStringLiteral("先选中要复制的文字、图片或文件。"),
    QStringLiteral("再按 Command + C 复制。"),
    QStringLiteral("复制文字或文件，快捷键是 Command + C。"),
    QStringLiteral("第一步，先选中要复制的文字、图片或文件。"),
    QStringLiteral("第二步，按 Command + C，内容就放进了剪贴板。"),
    QStringLiteral("第三步，把光标放到要放内容的位置，按 Command + V 粘贴。"),
};

// Forked before this process calls espeak-ng itself: the children start clean.
SpeechSynthesizer& synthesizer()
{
    static SpeechSynthesizer s(16, 1);
    return s;
}

int speakDirectly(short*, int, espeak_EVENT*)
{
    return 0;
}

// The whole set through the library, the voice set once as a caller that knows it would.
double libraryRoundMs()
{
    static const bool ready = [] {
        if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0) <= 0) return false;
        espeak_SetSynthCallback(speakDirectly);
        return espeak_SetVoiceByName("cmn+f3") == EE_OK;
    }();
    if (!ready) return -1;
    QElapsedTimer clock;
    clock.start();
    for (const QString& s : kSentences) {
        const QByteArray utf8 = s.toUtf8();
        espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     nullptr);
        espeak_Synchronize();
    }
    return clock.nsecsElapsed() / 1e6;
}

// The whole set through the server's synthesizer, one sentence after the other.
double serverRoundMs(qint64& bytes)
{
    SpeechSynthesizer& s = synthesizer();
    const quint64 session = s.openSession();
    QElapsedTimer clock;
    clock.start();
    for (const QString& sentence : kSentences) {
        QEventLoop loop;
        bool ok = false;
        s.stream(
            session, sentence, QStringLiteral("zh_female_vv_uranus_bigtts"), 24000, 9600,
            std::make_shared<std::atomic<bool>>(false), [&](const QByteArray& pcm) { bytes += pcm.size(); },
            [&](Result<Unit, QString> result) {
                ok = bool(result);
                loop.quit();
            });
        loop.exec();
        if (!ok) return -1;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    s.closeSession(session);
    return ms;
}

void BM_SpeechSpeed(benchmark::State& state)
{
    double library = 0, server = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const double l = libraryRoundMs();
        const double s = serverRoundMs(bytes);
        if (l < 0 || s < 0) {
            state.SkipWithError("espeak-ng cannot speak Mandarin here");
            return;
        }
        library += l;
        server += s;
        state.SetIterationTime(s / 1000);
    }
    const double rounds = double(state.iterations());
    state.counters["library_ms_per_round"] = library / rounds;
    state.counters["server_ms_per_round"] = server / rounds;
    state.counters["server_speed_pct"] = 100 * library / server;
    state.counters["audio_s_per_round"] = double(bytes) / 2 / 24000 / rounds;
}

BENCHMARK(BM_SpeechSpeed)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    synthesizer();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
