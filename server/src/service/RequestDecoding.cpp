#include "service/RequestDecoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace RequestDecoding {

namespace {

const QString kNotJson = QStringLiteral("请求内容不是有效的 JSON。");
const QString kBadEmail = QStringLiteral("请输入有效的邮箱地址。");

// A string field, or nothing when it is missing, null or not a string.
std::optional<QString> stringField(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// Cuts to `limit` characters without splitting a surrogate pair.
QString limited(const QString& s, int limit)
{
    if (s.size() <= limit) return s;
    int cut = limit;
    if (cut > 0 && s.at(cut - 1).isHighSurrogate()) --cut;
    return s.left(cut);
}

QString textField(const QJsonObject& o, const QString& key, int limit = 200)
{
    return limited(stringField(o, key).value_or(QString()), limit);
}

} // namespace

Result<QJsonObject, QString> jsonObject(const QByteArray& body)
{
    using R = Result<QJsonObject, QString>;
    if (body.trimmed().isEmpty()) return R::success(QJsonObject{});
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return R::failure(kNotJson);
    return R::success(doc.object());
}

bool isValidEmail(const QString& email)
{
    if (email.isEmpty() || email.size() > 254) return false;
    for (const QChar c : email) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            return false;
        }
    }
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 0 || at != email.lastIndexOf(QLatin1Char('@')) || at > 64) return false;
    const QString domain = email.mid(at + 1);
    if (domain.size() < 3 || !domain.contains(QLatin1Char('.'))) return false;
    if (domain.startsWith(QLatin1Char('.')) || domain.endsWith(QLatin1Char('.')) ||
        domain.contains(QLatin1String(".."))) {
        return false;
    }
    return true;
}

Result<EmailRequest, QString> decodeRequestCode(const QByteArray& body)
{
    using R = Result<EmailRequest, QString>;
    const auto object = jsonObject(body);
    if (!object) return R::failure(object.error());
    const QString email = stringField(object.value(), QStringLiteral("email")).value_or(QString()).trimmed().toLower();
    if (!isValidEmail(email)) return R::failure(kBadEmail);
    return R::success(EmailRequest{email});
}

Result<VerifyRequest, QString> decodeVerifyCode(const QByteArray& body)
{
    using R = Result<VerifyRequest, QString>;
    const auto object = jsonObject(body);
    if (!object) return R::failure(object.error());
    const QString email = stringField(object.value(), QStringLiteral("email")).value_or(QString()).trimmed().toLower();
    if (!isValidEmail(email)) return R::failure(kBadEmail);
    const QString code = stringField(object.value(), QStringLiteral("code")).value_or(QString()).trimmed();
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    if (!sixDigits.match(code).hasMatch()) return R::failure(QStringLiteral("验证码应为 6 位数字。"));
    return R::success(VerifyRequest{email, code});
}

Result<QList<ChatTurn>, QString> decodeChat(const QByteArray& body)
{
    using R = Result<QList<ChatTurn>, QString>;
    const auto object = jsonObject(body);
    if (!object) return R::failure(object.error());
    const QJsonValue messages = object.value().value(QStringLiteral("messages"));
    if (!messages.isArray() || messages.toArray().isEmpty()) {
        return R::failure(QStringLiteral("请求里没有要回答的问题。"));
    }
    const QJsonArray array = messages.toArray();
    if (array.size() > kMaxChatMessages) return R::failure(QStringLiteral("对话消息太多。"));
    QList<ChatTurn> turns;
    for (const QJsonValue& v : array) {
        const QJsonObject m = v.toObject();
        const auto role = stringField(m, QStringLiteral("role"));
        const auto content = stringField(m, QStringLiteral("content"));
        if (!v.isObject() || !role || !content) return R::failure(QStringLiteral("对话消息格式不正确。"));
        if (*role != QLatin1String("system") && *role != QLatin1String("user") && *role != QLatin1String("assistant")) {
            return R::failure(QStringLiteral("对话消息格式不正确。"));
        }
        turns.append(ChatTurn{*role, *content});
    }
    const bool hasQuestion = std::any_of(turns.cbegin(), turns.cend(), [](const ChatTurn& t) {
        return t.role == QLatin1String("user") && !t.content.trimmed().isEmpty();
    });
    if (!hasQuestion) return R::failure(QStringLiteral("请求里没有要回答的问题。"));
    return R::success(turns);
}

Result<SpeechRequest, QString> decodeSpeech(const QByteArray& body)
{
    using R = Result<SpeechRequest, QString>;
    const auto object = jsonObject(body);
    if (!object) return R::failure(object.error());
    const QString text = stringField(object.value(), QStringLiteral("text")).value_or(QString()).trimmed();
    if (text.isEmpty()) return R::failure(QStringLiteral("朗读的内容不能为空。"));
    if (text.size() > kMaxSpeechCharacters) return R::failure(QStringLiteral("朗读的内容太长。"));
    const QString voice = limited(stringField(object.value(), QStringLiteral("voice")).value_or(QString()), 100);
    return R::success(SpeechRequest{text, voice});
}

Result<ClientEventBatch, QString> decodeClientEvents(const QByteArray& body)
{
    using R = Result<ClientEventBatch, QString>;
    const auto object = jsonObject(body);
    if (!object) return R::failure(object.error());
    const QJsonValue events = object.value().value(QStringLiteral("events"));
    if (!events.isArray()) return R::failure(QStringLiteral("请求里没有诊断事件列表。"));
    const QJsonArray array = events.toArray();
    if (array.size() > kMaxEventsPerBatch) return R::failure(QStringLiteral("一次上传的诊断事件太多。"));

    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    ClientEventBatch batch;
    for (const QJsonValue& v : array) {
        const QJsonObject o = v.toObject();
        const QString id = stringField(o, QStringLiteral("eventId")).value_or(QString());
        if (!v.isObject() || !idPattern.match(id).hasMatch()) {
            ++batch.skipped;
            continue;
        }
        ClientEvent e;
        e.eventId = id;
        e.installId = textField(o, QStringLiteral("installId"), 80);
        e.kind = textField(o, QStringLiteral("kind"), 80);
        e.appVersion = textField(o, QStringLiteral("appVersion"), 64);
        e.buildVersion = textField(o, QStringLiteral("buildVersion"), 64);
        e.osVersion = textField(o, QStringLiteral("osVersion"), 200);
        e.macModel = textField(o, QStringLiteral("macModel"), 200);
        e.lastAction = textField(o, QStringLiteral("lastAction"), 200);
        e.recognizer = textField(o, QStringLiteral("recognizer"), 80);
        e.message = textField(o, QStringLiteral("message"), 4000);
        e.occurredAt = textField(o, QStringLiteral("occurredAt"), 40);
        const QJsonObject details = o.value(QStringLiteral("details")).toObject();
        for (auto it = details.begin(); it != details.end() && e.details.size() < 40; ++it) {
            const QString key = limited(it.key(), 80);
            if (key.isEmpty() || !it.value().isString()) continue;
            e.details.insert(key, limited(it.value().toString(), 2000));
        }
        batch.events.append(e);
    }
    return R::success(batch);
}

} // namespace RequestDecoding
