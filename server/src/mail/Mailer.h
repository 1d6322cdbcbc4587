#pragma once

#include <QString>

#include <functional>

// Delivers sign-in codes. Without mail settings the server runs in
// development mode: nothing is sent and the code is echoed to the client.
class Mailer {
public:
    virtual ~Mailer() = default;

    // Whether the reply of "request-code" carries the code itself.
    virtual bool echoesCode() const = 0;

    // `done` runs on the calling thread with whether the message was handed
    // to the mail server.
    virtual void sendLoginCode(const QString& recipient, const QString& code, int validSeconds,
                               std::function<void(bool delivered)> done) = 0;
};

class DevelopmentMailer : public Mailer {
public:
    bool echoesCode() const override { return true; }
    void sendLoginCode(const QString&, const QString&, int, std::function<void(bool)> done) override { done(true); }
};
