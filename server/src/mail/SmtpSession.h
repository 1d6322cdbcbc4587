#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>

// One SMTP conversation that delivers one message, then deletes itself.
class SmtpSession : public QObject {
    Q_OBJECT
public:
    SmtpSession(QUrl server, QByteArray from, QByteArray to, QByteArray message, int timeoutMs,
                std::function<void(bool)> done);
    void start();

private:
    enum class Step {
        greeting,
        ehlo,
        startTls,
        ehloAfterTls,
        authPlain,
        authLogin,
        authLoginUser,
        authLoginPassword,
        mailFrom,
        rcptTo,
        data,
        message,
        quit
    };
    void onReadyRead();
    void handleReply(int code, const QStringList& lines);
    void send(const QByteArray& line);
    void afterEhlo(const QStringList& lines);
    void finish(bool ok, const QString& why = {});

    QUrl m_server;
    QByteArray m_from;
    QByteArray m_to;
    QByteArray m_message;
    std::function<void(bool)> m_done;
    QSslSocket m_socket;
    QTimer m_timer;
    QByteArray m_buffer;
    QStringList m_replyLines;
    Step m_step = Step::greeting;
    bool m_encrypted = false;
    bool m_finished = false;
};
