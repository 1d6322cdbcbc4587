#include "synthesis/SpeechService.h"

#include "service/RequestDecoding.h"
#include "service/ServerLog.h"
#include "storage/RateLimiter.h"
#include "synthesis/SpeechSynthesizer.h"

void SpeechService::registerRoutes(HttpServer& server)
{
    server.route(
        "POST", QStringLiteral("/v1/tts"), 64 * 1024,
        m_auth.authenticated([this](const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder,
                                    const AuthUser& user) {
            const auto decoded = RequestDecoding::decodeSpeech(request.body);
            if (!decoded) return responder->send(HttpResponse::error(400, decoded.error()));
            if (const auto wait = m_limiter.hit(QStringLiteral("tts:") + user.id, kRequestsPerMinute, 60)) {
                return responder->send(HttpResponse::error(429, QStringLiteral("请求有点频繁，请稍后再试。"), *wait));
            }
            // One user's long texts must not hold the engine for everybody.
            if (m_running->value(user.id) >= m_requestsPerUser) {
                return responder->send(HttpResponse::error(429, QStringLiteral("请求有点频繁，请稍后再试。"), 1));
            }
            ++(*m_running)[user.id];
            auto release = [running = m_running, id = user.id] {
                if (--(*running)[id] <= 0) running->remove(id);
            };
            const bool queued = m_synthesizer.synthesize(
                decoded.value().text, decoded.value().voice, [responder, release](Result<QByteArray, QString> result) {
                    release();
                    if (!result) {
                        ServerLog::log(QStringLiteral("朗读：%1").arg(result.error()));
                        return responder->send(HttpResponse::error(503, QStringLiteral("朗读服务暂时不可用。")));
                    }
                    HttpResponse response;
                    response.addHeader("Content-Type", "audio/wav");
                    response.body = result.value();
                    responder->send(response);
                });
            if (!queued) {
                release();
                responder->send(HttpResponse::error(503, QStringLiteral("朗读服务正忙，请稍后再试。")));
            }
        }));
}
