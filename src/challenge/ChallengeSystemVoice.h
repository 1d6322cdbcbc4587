#pragma once

#include <QString>

// The system speech synthesizer, as the task reader uses it.
class ChallengeSystemVoice {
public:
    struct Style {
        QString language = QStringLiteral("zh-CN"); // the preferred Chinese voice
        double rate = 0.48;
        double pitchMultiplier = 1.0;
        double volume = 1.0;
    };

    virtual ~ChallengeSystemVoice() = default;
    virtual void speak(const QString& text, const Style& style) = 0;
    // Stops at once, dropping anything queued.
    virtual void stop() = 0;
};
