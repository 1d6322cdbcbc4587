#include "mail/SmtpMailer.h"

#include "mail/SmtpSession.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>

namespace {
QByteArray encodedWord(const QString& text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray wrapped(const QByteArray& base64)
{
    QByteArray out;
    for (qsizetype i = 0; i < base64.size(); i += 76)
        out += base64.mid(i, 76) + "\r\n";
    return out;
}
} // namespace

QByteArray SmtpMailer::composeMessage(const QString& from, const QString& to, const QString& code, int validSeconds,
                                      const QDateTime& date)
{
    const int minutes = qMax(1, validSeconds / 60);
    const QString body = QStringLiteral("你的柚柚登录验证码是 %1，%2 分钟内有效。\r\n\r\n"
                                        "如果这不是你本人的操作，请忽略这封邮件。\r\n")
                             .arg(code)
                             .arg(minutes);
    const QByteArray domain = from.section(QLatin1Char('@'), 1).toUtf8();
    QByteArray m;
    m += "From: " + encodedWord(QStringLiteral("柚柚")) + " <" + from.toUtf8() + ">\r\n";
    m += "To: <" + to.toUtf8() + ">\r\n";
    m += "Subject: " + encodedWord(QStringLiteral("柚柚登录验证码")) + "\r\n";
    m += "Date: " + QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toUtf8() +
         " +0000\r\n";
    m += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() + "@" + domain + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "\r\n";
    m += wrapped(body.toUtf8().toBase64());
    return m;
}

void SmtpMailer::sendLoginCode(const QString& recipient, const QString& code, int validSeconds,
                               std::function<void(bool)> done)
{
    auto* session =
        new SmtpSession(m_server, m_from.toUtf8(), recipient.toUtf8(),
                        composeMessage(m_from, recipient, code, validSeconds, QDateTime::currentDateTimeUtc()),
                        m_timeoutMs, std::move(done));
    session->start();
}
