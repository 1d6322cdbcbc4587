#include "challenge/SynthesizerChallengeSystemVoice.h"

#include "platform/SpeechSynthesizer.h"
#include "speech/output/SystemVoice.h"

void SynthesizerChallengeSystemVoice::speak(const QString& text, const Style& style)
{
    SpeechUtterance utterance;
    utterance.text = text;
    utterance.voice = style.language == QLatin1String("zh-CN") ? SystemVoice::preferredChineseVoice(*m_synthesizer)
                                                               : m_synthesizer->defaultVoice(style.language);
    utterance.rate = style.rate;
    utterance.pitchMultiplier = style.pitchMultiplier;
    utterance.volume = style.volume;
    m_synthesizer->speak(utterance);
}

void SynthesizerChallengeSystemVoice::stop()
{
    m_synthesizer->stopSpeaking();
}
