#include "mail/SmtpSession.h"

#include "service/ServerLog.h"

#include <QHostInfo>

SmtpSession::SmtpSession(QUrl server, QByteArray from, QByteArray to, QByteArray message, int timeoutMs,
                         std::function<void(bool)> done)
    : m_server(std::move(server)), m_from(std::move(from)), m_to(std::move(to)), m_message(std::move(message)),
      m_done(std::move(done))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { finish(false, QStringLiteral("超时")); });
    connect(&m_socket, &QSslSocket::readyRead, this, &SmtpSession::onReadyRead);
    connect(&m_socket, &QSslSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { finish(false, m_socket.errorString()); });
    connect(&m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        finish(false, errors.isEmpty() ? QStringLiteral("TLS 错误") : errors.first().errorString());
    });
    connect(&m_socket, &QSslSocket::encrypted, this, [this] {
        m_encrypted = true;
        if (m_step == Step::startTls) {
            m_step = Step::ehloAfterTls;
            send("EHLO " + QHostInfo::localHostName().toUtf8());
        }
    });
}

void SmtpSession::start()
{
    m_timer.start();
    const bool implicitTls = m_server.scheme() == QLatin1String("smtps");
    const quint16 port = quint16(m_server.port(implicitTls ? 465 : 25));
    if (implicitTls) {
        m_socket.connectToHostEncrypted(m_server.host(), port);
    } else {
        m_socket.connectToHost(m_server.host(), port);
    }
}

void SmtpSession::send(const QByteArray& line)
{
    m_socket.write(line + "\r\n");
}

void SmtpSession::onReadyRead()
{
    m_buffer += m_socket.readAll();
    if (m_buffer.size() > 64 * 1024) {
        finish(false, QStringLiteral("回复过长"));
        return;
    }
    while (!m_finished) {
        const qsizetype nl = m_buffer.indexOf('\n');
        if (nl < 0) return;
        QByteArray line = m_buffer.left(nl);
        m_buffer.remove(0, nl + 1);
        if (line.endsWith('\r')) line.chop(1);
        if (line.size() < 3) {
            finish(false, QStringLiteral("无法识别的回复"));
            return;
        }
        bool ok = false;
        const int code = line.left(3).toInt(&ok);
        if (!ok) {
            finish(false, QStringLiteral("无法识别的回复"));
            return;
        }
        m_replyLines << QString::fromUtf8(line.mid(4));
        if (line.size() > 3 && line.at(3) == '-') continue; // more lines of the same reply follow
        const QStringList lines = std::exchange(m_replyLines, {});
        handleReply(code, lines);
    }
}

void SmtpSession::afterEhlo(const QStringList& lines)
{
    bool offersStartTls = false;
    QStringList authMechanisms;
    for (const QString& l : lines) {
        const QString upper = l.toUpper();
        if (upper == QLatin1String("STARTTLS")) offersStartTls = true;
        if (upper.startsWith(QLatin1String("AUTH ")) || upper.startsWith(QLatin1String("AUTH="))) {
            authMechanisms = upper.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
    }
    const bool haveCredentials = !m_server.userName().isEmpty();
    if (!m_encrypted && offersStartTls) {
        m_step = Step::startTls;
        send("STARTTLS");
        return;
    }
    if (!m_encrypted && haveCredentials) {
        finish(false, QStringLiteral("邮件服务器不支持 STARTTLS，拒绝明文发送密码"));
        return;
    }
    if (haveCredentials) {
        const QByteArray user = m_server.userName(QUrl::FullyDecoded).toUtf8();
        const QByteArray password = m_server.password(QUrl::FullyDecoded).toUtf8();
        if (authMechanisms.contains(QLatin1String("PLAIN")) || !authMechanisms.contains(QLatin1String("LOGIN"))) {
            m_step = Step::authPlain;
            send("AUTH PLAIN " + QByteArray(QByteArray(1, '\0') + user + QByteArray(1, '\0') + password).toBase64());
        } else {
            m_step = Step::authLogin;
            send("AUTH LOGIN");
        }
        return;
    }
    m_step = Step::mailFrom;
    send("MAIL FROM:<" + m_from + ">");
}

void SmtpSession::handleReply(int code, const QStringList& lines)
{
    switch (m_step) {
    case Step::greeting:
        if (code != 220) return finish(false, QStringLiteral("问候码 %1").arg(code));
        m_step = Step::ehlo;
        send("EHLO " + QHostInfo::localHostName().toUtf8());
        return;
    case Step::ehlo:
    case Step::ehloAfterTls:
        if (code != 250) return finish(false, QStringLiteral("EHLO 回复 %1").arg(code));
        afterEhlo(lines);
        return;
    case Step::startTls:
        if (code != 220) return finish(false, QStringLiteral("STARTTLS 回复 %1").arg(code));
        m_socket.startClientEncryption();
        return;
    case Step::authPlain:
    case Step::authLoginPassword:
        if (code != 235) return finish(false, QStringLiteral("认证失败 %1").arg(code));
        m_step = Step::mailFrom;
        send("MAIL FROM:<" + m_from + ">");
        return;
    case Step::authLogin:
        if (code != 334) return finish(false, QStringLiteral("认证失败 %1").arg(code));
        m_step = Step::authLoginUser;
        send(m_server.userName(QUrl::FullyDecoded).toUtf8().toBase64());
        return;
    case Step::authLoginUser:
        if (code != 334) return finish(false, QStringLiteral("认证失败 %1").arg(code));
        m_step = Step::authLoginPassword;
        send(m_server.password(QUrl::FullyDecoded).toUtf8().toBase64());
        return;
    case Step::mailFrom:
        if (code != 250) return finish(false, QStringLiteral("MAIL FROM 回复 %1").arg(code));
        m_step = Step::rcptTo;
        send("RCPT TO:<" + m_to + ">");
        return;
    case Step::rcptTo:
        if (code != 250 && code != 251) return finish(false, QStringLiteral("RCPT TO 回复 %1").arg(code));
        m_step = Step::data;
        send("DATA");
        return;
    case Step::data:
        if (code != 354) return finish(false, QStringLiteral("DATA 回复 %1").arg(code));
        m_step = Step::message;
        m_socket.write(m_message);
        send(".");
        return;
    case Step::message:
        if (code != 250) return finish(false, QStringLiteral("邮件被拒收 %1").arg(code));
        m_step = Step::quit;
        send("QUIT");
        // Delivered: the answer to QUIT does not change that.
        finish(true);
        return;
    case Step::quit:
        return;
    }
}

void SmtpSession::finish(bool ok, const QString& why)
{
    if (m_finished) return;
    m_finished = true;
    m_timer.stop();
    if (!ok) ServerLog::log(QStringLiteral("邮件：验证码发送失败：%1").arg(why));
    auto done = std::move(m_done);
    if (ok) {
        m_socket.disconnectFromHost();
    } else {
        m_socket.abort();
    }
    deleteLater();
    if (done) done(ok);
}
