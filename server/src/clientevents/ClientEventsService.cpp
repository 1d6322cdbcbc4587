#include "clientevents/ClientEventsService.h"

#include "service/ClientAddress.h"
#include "service/RequestDecoding.h"
#include "storage/Database.h"
#include "storage/RateLimiter.h"

#include <QJsonArray>
#include <QJsonDocument>

void ClientEventsService::registerRoutes(HttpServer& server)
{
    server.route(
        "POST", QStringLiteral("/v1/diagnostics/client-events"), 4 * 1024 * 1024,
        [this](const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder) {
            const auto batch = RequestDecoding::decodeClientEvents(request.body);
            if (!batch) return responder->send(HttpResponse::error(400, batch.error()));
            const QString address = clientAddress(request, m_trustForwardedFor);
            if (const auto wait = m_limiter.hit(QStringLiteral("events:") + address, 120, 60)) {
                return responder->send(HttpResponse::error(429, QStringLiteral("请求有点频繁，请稍后再试。"), *wait));
            }
            const auto token = request.bearerToken();
            const auto user = token ? m_auth.userForToken(*token) : std::nullopt;
            const QVariant userId = user ? QVariant(user->id) : QVariant(QMetaType::fromType<QString>());
            const qint64 now = m_clock().toSecsSinceEpoch();

            QJsonArray ids;
            const bool stored = m_database.transaction([&] {
                for (const auto& e : batch.value().events) {
                    QJsonObject details;
                    for (auto it = e.details.cbegin(); it != e.details.cend(); ++it) {
                        details.insert(it.key(), it.value());
                    }
                    const auto done = m_database.exec(
                        QStringLiteral(
                            "INSERT INTO client_events (event_id, user_id, install_id, kind, app_version, "
                            "build_version, os_version, mac_model, last_action, recognizer, message, details, "
                            "occurred_at, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                            "ON CONFLICT (event_id) DO NOTHING"),
                        {e.eventId, userId, e.installId, e.kind, e.appVersion, e.buildVersion, e.osVersion, e.macModel,
                         e.lastAction, e.recognizer, e.message,
                         QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)), e.occurredAt, now});
                    if (!done) return false;
                    if (!ids.contains(e.eventId)) ids.append(e.eventId);
                }
                return true;
            });
            if (!stored) return responder->send(HttpResponse::error(503));
            responder->send(
                HttpResponse::json(200, {{QStringLiteral("accepted"), ids.size()}, {QStringLiteral("eventIds"), ids}}));
        });
}

void ClientEventsService::purgeOlderThan(int days)
{
    const qint64 cutoff = m_clock().toSecsSinceEpoch() - qint64(days) * 86400;
    m_database.exec(QStringLiteral("DELETE FROM client_events WHERE received_at < ?"), {cutoff});
}
