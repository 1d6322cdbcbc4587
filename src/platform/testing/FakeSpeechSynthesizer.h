#pragma once

#include "platform/SpeechSynthesizer.h"

#include <deque>
#include <map>
#include <vector>

// A system voice that speaks only when the test says so: `startNext()`
// begins the oldest queued utterance, `finishCurrent()` ends it. Events fire
// synchronously, as if already on the main thread.
class FakeSpeechSynthesizer : public SpeechSynthesizer {
public:
    struct Spoken {
        UtteranceID id;
        SpeechUtterance utterance;
    };

    QList<SpeechVoice> voices() const override { return installedVoices; }
    std::optional<SpeechVoice> defaultVoice(const QString& language) const override
    {
        auto it = defaults.find(language);
        return it == defaults.end() ? std::nullopt : std::optional<SpeechVoice>(it->second);
    }

    UtteranceID speak(const SpeechUtterance& utterance) override
    {
        const UtteranceID id = ++m_lastID;
        spoken.push_back({id, utterance});
        m_queue.push_back(id);
        return id;
    }
    void stopSpeaking() override
    {
        ++stopCount;
        std::vector<UtteranceID> cancelled;
        if (m_current) cancelled.push_back(*m_current);
        cancelled.insert(cancelled.end(), m_queue.begin(), m_queue.end());
        m_current.reset();
        m_queue.clear();
        for (UtteranceID id : cancelled)
            if (onCancel) onCancel(id);
    }
    bool isSpeaking() const override { return m_current || !m_queue.empty(); }

    bool startNext()
    {
        if (m_current || m_queue.empty()) return false;
        m_current = m_queue.front();
        m_queue.pop_front();
        if (onStart) onStart(*m_current);
        return true;
    }
    bool finishCurrent()
    {
        if (!m_current) return false;
        const UtteranceID id = *m_current;
        m_current.reset();
        if (onFinish) onFinish(id);
        return true;
    }

    QList<SpeechVoice> installedVoices;
    std::map<QString, SpeechVoice> defaults;
    std::vector<Spoken> spoken; // everything ever queued
    int stopCount = 0;

private:
    UtteranceID m_lastID = 0;
    std::optional<UtteranceID> m_current;
    std::deque<UtteranceID> m_queue;
};
