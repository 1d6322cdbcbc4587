#include "speech/output/SystemVoice.h"

#include <algorithm>

namespace SystemVoice {

std::optional<SpeechVoice> preferredChineseVoice(const QList<SpeechVoice>& installed,
                                                 const std::optional<SpeechVoice>& fallback)
{
    QList<SpeechVoice> chinese;
    for (const SpeechVoice& voice : installed) {
        if (voice.language == QLatin1String("zh-CN")) chinese.append(voice);
    }
    if (chinese.isEmpty()) return fallback;

    const auto best = std::max_element(chinese.begin(), chinese.end(), [](const SpeechVoice& a, const SpeechVoice& b) {
                          return int(a.quality) < int(b.quality);
                      })->quality;
    std::optional<SpeechVoice> firstOfBest;
    for (const SpeechVoice& voice : chinese) {
        if (voice.quality != best) continue;
        if (voice.name.contains(QLatin1String("Tingting"), Qt::CaseInsensitive)) return voice;
        if (!firstOfBest) firstOfBest = voice;
    }
    return firstOfBest;
}

std::optional<SpeechVoice> preferredChineseVoice(const SpeechSynthesizer& synthesizer)
{
    const QList<SpeechVoice> installed = synthesizer.voices();
    const bool anyChinese = std::any_of(installed.begin(), installed.end(),
                                        [](const SpeechVoice& v) { return v.language == QLatin1String("zh-CN"); });
    return preferredChineseVoice(installed,
                                 anyChinese ? std::nullopt : synthesizer.defaultVoice(QStringLiteral("zh-CN")));
}

SpeechUtterance utterance(const QString& text, const SpeechSynthesizer& synthesizer)
{
    SpeechUtterance u;
    u.text = text;
    u.voice = preferredChineseVoice(synthesizer);
    u.rate = rate;
    u.pitchMultiplier = pitchMultiplier;
    u.volume = volume;
    return u;
}

} // namespace SystemVoice
