#pragma once

#include "challenge/ChallengeSystemVoice.h"

#include <memory>

class SpeechSynthesizer;

// The task reader's system voice: the platform synthesizer with the
// preferred installed voice of the style's language.
class SynthesizerChallengeSystemVoice : public ChallengeSystemVoice {
public:
    explicit SynthesizerChallengeSystemVoice(std::shared_ptr<SpeechSynthesizer> synthesizer)
        : m_synthesizer(std::move(synthesizer))
    {
    }

    void speak(const QString& text, const Style& style) override;
    void stop() override;

private:
    std::shared_ptr<SpeechSynthesizer> m_synthesizer;
};
