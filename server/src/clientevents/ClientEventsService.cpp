#include "clientevents/ClientEventsService.h"

#include "service/ClientAddress.h"
#include "service/RequestDecoding.h"
#include "storage/Database.h"
#include "storage/RateLimiter.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr int kDay = 86400;

// Missing fields are stored as empty texts, never as NULL.
QString text(const QString& value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

HttpResponse tooMany(int wait)
{
    return HttpResponse::error(429, QStringLiteral("请求有点频繁，请稍后再试。"), wait);
}

} // namespace

void ClientEventsService::registerRoutes(HttpServer& server)
{
    server.route("POST", QStringLiteral("/v1/diagnostics/client-events"), 4 * 1024 * 1024,
                 [this](const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder) {
                     upload(request, responder);
                 });
}

void ClientEventsService::upload(const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder)
{
    // Counted before the body is read as JSON: a flood costs one statement each.
    const QString address = clientAddress(request, m_settings.trustForwardedFor);
    if (const auto wait = m_limiter.hit(QStringLiteral("events:") + address, 120, 60)) {
        return responder->send(tooMany(*wait));
    }
    if (const auto wait = m_limiter.hit(QStringLiteral("events-bytes:") + address, m_settings.bytesPerAddress, kDay,
                                        qMax<qint64>(1, request.body.size()))) {
        return responder->send(tooMany(*wait));
    }
    const auto batch = RequestDecoding::decodeClientEvents(request.body);
    if (!batch) return responder->send(HttpResponse::error(400, batch.error()));
    const auto token = request.bearerToken();
    const auto user = token ? m_auth.userForToken(*token) : std::nullopt;
    const QVariant userId = user ? QVariant(user->id) : QVariant(QMetaType::fromType<QString>());
    const qint64 now = m_clock().toSecsSinceEpoch();

    QJsonArray ids;
    QJsonArray rejected;
    const auto reject = [&rejected](const QString& id, const QString& why) {
        rejected.append(QJsonObject{{QStringLiteral("eventId"), id}, {QStringLiteral("error"), why}});
    };
    const bool stored = m_database.transaction([&] {
        for (const auto& e : batch.value().events) {
            if (ids.contains(e.eventId)) continue;
            auto known =
                m_database.exec(QStringLiteral("SELECT 1 FROM client_events WHERE event_id = ?"), {e.eventId});
            if (!known) return false;
            if (known->next()) {
                ids.append(e.eventId); // stored before: the client may drop it
                continue;
            }
            if (e.installId.trimmed().isEmpty()) {
                reject(e.eventId, QStringLiteral("缺少安装标识（installId）。"));
                continue;
            }
            QJsonObject details;
            for (auto it = e.details.cbegin(); it != e.details.cend(); ++it)
                details.insert(it.key(), it.value());
            const QString detailsText = QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact));
            const QVariantList values{e.eventId,          userId,
                                      text(e.installId),  text(e.kind),
                                      text(e.appVersion), text(e.buildVersion),
                                      text(e.osVersion),  text(e.macModel),
                                      text(e.lastAction), text(e.recognizer),
                                      text(e.message),    detailsText,
                                      text(e.occurredAt), now};
            qint64 bytes = 0;
            for (const QVariant& v : values)
                bytes += v.toString().toUtf8().size();
            if (m_limiter.hit(QStringLiteral("events-install:") + e.installId, m_settings.bytesPerInstall, kDay,
                              bytes)) {
                reject(e.eventId, QStringLiteral("这个安装今天上传的诊断已达上限。"));
                continue;
            }
            const auto done = m_database.exec(
                QStringLiteral("INSERT INTO client_events (event_id, user_id, install_id, kind, app_version, "
                               "build_version, os_version, mac_model, last_action, recognizer, message, details, "
                               "occurred_at, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                               "ON CONFLICT (event_id) DO NOTHING"),
                values);
            if (!done) return false;
            ids.append(e.eventId);
        }
        return true;
    });
    if (!stored) return responder->send(HttpResponse::error(503));
    QJsonObject reply{{QStringLiteral("accepted"), ids.size()}, {QStringLiteral("eventIds"), ids}};
    if (!rejected.isEmpty()) reply.insert(QStringLiteral("rejected"), rejected);
    responder->send(HttpResponse::json(200, reply));
}

void ClientEventsService::purgeOlderThan(int days)
{
    const qint64 cutoff = m_clock().toSecsSinceEpoch() - qint64(days) * kDay;
    m_database.exec(QStringLiteral("DELETE FROM client_events WHERE received_at < ?"), {cutoff});
}
