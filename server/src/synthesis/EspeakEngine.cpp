#include "synthesis/EspeakEngine.h"

#include <espeak-ng/speak_lib.h>

namespace {

int g_sampleRate = 0;
std::string g_voice; // the voice set last

int collect(short* samples, int count, espeak_EVENT* events)
{
    if (samples && count > 0 && events && events->user_data) {
        const auto& sink = *static_cast<const EspeakEngine::Sink*>(events->user_data);
        if (!sink(samples, count)) return 1; // abort
    }
    return 0; // keep going
}

} // namespace

namespace EspeakEngine {

QString describe(Failure failure)
{
    switch (failure) {
    case Failure::none:
        return {};
    case Failure::cannotStart:
        return QStringLiteral("语音引擎无法启动");
    case Failure::noChineseVoice:
        return QStringLiteral("语音引擎缺少中文语音");
    case Failure::synthesisFailed:
        return QStringLiteral("语音合成失败");
    case Failure::silent:
        return QStringLiteral("语音合成没有产生声音");
    case Failure::workerLost:
        return QStringLiteral("语音合成进程意外退出");
    }
    return QStringLiteral("语音合成失败");
}

int initialize()
{
    if (g_sampleRate > 0) return g_sampleRate;
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (rate <= 0) return 0;
    espeak_SetSynthCallback(collect);
    g_sampleRate = rate;
    return rate;
}

Failure render(const std::string& voice, const std::string& utf8, const Sink& sink)
{
    if (initialize() <= 0) return Failure::cannotStart;
    if (voice != g_voice) {
        g_voice.clear();
        if (espeak_SetVoiceByName(voice.c_str()) == EE_OK) {
            g_voice = voice;
        } else if (espeak_SetVoiceByName("cmn") == EE_OK) {
            g_voice = "cmn"; // the variant is missing: the plain voice, set again next time
        } else {
            return Failure::noChineseVoice;
        }
    }
    bool heard = false;
    const Sink counting = [&](const int16_t* samples, int count) {
        heard = true;
        return sink(samples, count);
    };
    const espeak_ERROR status = espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                             nullptr, const_cast<Sink*>(&counting));
    if (status != EE_OK) return Failure::synthesisFailed;
    espeak_Synchronize();
    return heard ? Failure::none : Failure::silent;
}

} // namespace EspeakEngine
