#pragma once

#include "challenge/ChallengeCloudVoice.h"
#include "challenge/ChallengePanel.h"
#include "challenge/ChallengeReader.h"
#include "challenge/ChallengeSessionPresence.h"
#include "challenge/ChallengeSystemVoice.h"

#include <QList>
#include <QStringList>

// The window: keeps every state it was given.
class FakeChallengePanel : public ChallengePanel {
public:
    void update(const ChallengePanelState& state) override { states.append(state); }
    void showAndActivate() override { ++showCount; }

    const ChallengePanelState& last() const { return states.last(); }

    QList<ChallengePanelState> states;
    int showCount = 0;
};

// The task reader: keeps what it was asked to say.
class FakeChallengeReader : public ChallengeReader {
public:
    void speak(const QString& text) override { spoken.append(text); }
    void stop() override { ++stopCount; }
    bool isEnhancedVoiceAvailable() const override { return enhanced; }

    QStringList spoken;
    int stopCount = 0;
    bool enhanced = false;
};

class FakeSessionPresence : public ChallengeSessionPresence {
public:
    bool hasStoredSession() const override { return signedIn; }
    bool signedIn = false;
};

class FakeCloudVoice : public ChallengeCloudVoice {
public:
    std::optional<QUuid> startSession(const QString& speaker) override
    {
        speakers.append(speaker);
        if (refuseStart) return std::nullopt;
        current = QUuid::createUuid();
        return current;
    }
    void send(const QUuid& session, const QString& text) override
    {
        sent.append(text);
        sentTo.append(session);
    }
    void finish(const QUuid& session) override { finished.append(session); }
    void cancel() override { ++cancelCount; }

    void fail(const QUuid& session, const QString& error)
    {
        if (onError) onError(session, error);
    }

    bool refuseStart = false;
    std::optional<QUuid> current;
    QStringList speakers;
    QStringList sent;
    QList<QUuid> sentTo;
    QList<QUuid> finished;
    int cancelCount = 0;
};

class FakeSystemVoice : public ChallengeSystemVoice {
public:
    void speak(const QString& text, const Style& style) override
    {
        spoken.append(text);
        styles.append(style);
    }
    void stop() override { ++stopCount; }

    QStringList spoken;
    QList<Style> styles;
    int stopCount = 0;
};
