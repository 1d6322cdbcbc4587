#pragma once

#include <QString>

// Reads lesson tasks aloud. A new text interrupts the one being read.
class ChallengeReader {
public:
    virtual ~ChallengeReader() = default;
    virtual void speak(const QString& text) = 0;
    virtual void stop() = 0;
    // Whether the enhanced cloud voice would read (a signed-in session exists).
    virtual bool isEnhancedVoiceAvailable() const = 0;
};
