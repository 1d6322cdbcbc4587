#pragma once

#include "platform/SpeechSynthesizer.h"

#include <QList>

#include <optional>

// The system voice as the assistant uses it.
namespace SystemVoice {

constexpr double rate = 0.48;
constexpr double pitchMultiplier = 1.0;
constexpr double volume = 1.0;

// Among the installed voices whose language is exactly "zh-CN": the highest
// quality present; within it the first whose name contains "Tingting" (any
// case), else the first. Without any "zh-CN" voice, the platform's default
// voice for "zh-CN" (`fallback`).
std::optional<SpeechVoice> preferredChineseVoice(const QList<SpeechVoice>& installed,
                                                 const std::optional<SpeechVoice>& fallback);
std::optional<SpeechVoice> preferredChineseVoice(const SpeechSynthesizer& synthesizer);

// An utterance of `text` with the assistant's voice settings.
SpeechUtterance utterance(const QString& text, const SpeechSynthesizer& synthesizer);

} // namespace SystemVoice
