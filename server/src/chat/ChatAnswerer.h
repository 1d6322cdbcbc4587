#pragma once

#include "service/RequestDecoding.h"

#include <QList>
#include <QString>

#include <memory>

// Where an answer goes while it is being made.
class ChatSink {
public:
    virtual ~ChatSink() = default;
    virtual void delta(const QString& text) = 0;
    // The whole answer; ends the stream.
    virtual void done(const QString& answer) = 0;
    // Ends the stream with an error. `status` is the HTTP status used when
    // nothing has been streamed yet.
    virtual void fail(int status, const QString& message) = 0;
};

// A running answer that can be stopped (the client went away).
class ChatJob {
public:
    virtual ~ChatJob() = default;
    virtual void cancel() = 0;
};

// Something that answers a conversation: the offline answerer or a relay to
// a chat-completions service.
class ChatAnswerer {
public:
    virtual ~ChatAnswerer() = default;
    virtual std::shared_ptr<ChatJob> answer(const QList<RequestDecoding::ChatTurn>& turns,
                                            std::shared_ptr<ChatSink> sink) = 0;
};
