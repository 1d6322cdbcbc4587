#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// The streaming cloud voice with its player, as the task reader uses it. One
// session at a time; every session is stamped with a fresh id that its error
// report carries. Reports arrive on the main thread.
class ChallengeCloudVoice {
public:
    virtual ~ChallengeCloudVoice() = default;

    // Starts a session with the given speaker; nothing when it cannot start.
    virtual std::optional<QUuid> startSession(const QString& speaker) = 0;
    virtual void send(const QUuid& session, const QString& text) = 0;
    // No more text: the session ends once everything has been played.
    virtual void finish(const QUuid& session) = 0;
    // Closes and cancels the current session, stops and resets the player.
    virtual void cancel() = 0;

    std::function<void(const QUuid& session, const QString& error)> onError;
};
