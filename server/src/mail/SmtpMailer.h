#pragma once

#include "mail/Mailer.h"

#include <QDateTime>
#include <QUrl>

// Sends the code over SMTP.
//   smtps://user:password@host:465   TLS from the first byte
//   smtp://user:password@host:587    STARTTLS when the server offers it; with a
//                                    user name it is required, so a password
//                                    never crosses the network in clear text
// AUTH PLAIN or LOGIN when a user name is given.
class SmtpMailer : public Mailer {
public:
    SmtpMailer(QUrl server, QString fromAddress, int timeoutMs = 30000)
        : m_server(std::move(server)), m_from(std::move(fromAddress)), m_timeoutMs(timeoutMs)
    {
    }

    bool echoesCode() const override { return false; }
    void sendLoginCode(const QString& recipient, const QString& code, int validSeconds,
                       std::function<void(bool)> done) override;

    // The complete message (headers and base64 body), CRLF line ends.
    static QByteArray composeMessage(const QString& from, const QString& to, const QString& code, int validSeconds,
                                     const QDateTime& date);

private:
    QUrl m_server;
    QString m_from;
    int m_timeoutMs;
};
