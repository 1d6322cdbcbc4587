#include "diagnostics/ClientDiagnostics.h"
#include "platform/linux/QtHttpTransport.h"
#include "platform/linux/QtMainQueue.h"
#include "platform/testing/MemorySettings.h"
#include "platform/testing/VirtualClock.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(DiagnosticsUploadWire, PostsTheBatchAsJsonWithTheBearerTokenAndKeepsItWhileTheServerFails)
{
    int status = 500;
    LoopbackHttpServer server(
        [&](const LoopbackHttpServer::Request& request, std::shared_ptr<LoopbackHttpServer::Connection> connection) {
            QJsonArray ids;
            for (const auto& e : QJsonDocument::fromJson(request.body).object().value("events").toArray())
                ids.append(e.toObject().value("eventId"));
            connection->write(LoopbackHttpServer::reply(
                status, QJsonDocument(QJsonObject{{"accepted", ids.size()}, {"eventIds", ids}}).toJson(),
                {{"Content-Type", "application/json"}}));
        });

    // Real transport and main queue; the retry timer runs on a virtual clock.
    const auto clock = VirtualClock::create();
    ClientDiagnostics::Environment env;
    env.transport = QtHttpTransport::create();
    env.scheduler = clock;
    env.queue = std::make_shared<QtMainQueue>();
    env.baseURL = [&] { return server.url(); };
    env.sessionToken = [] { return std::optional<QString>(QStringLiteral("secret-token")); };
    env.osVersion = QStringLiteral("Debian 12");
    const QString directory = TestEnvironment::home() + QStringLiteral("/wire");
    const auto diagnostics = ClientDiagnostics::create(directory, std::make_shared<MemorySettings>(), true, env);

    diagnostics->record(QStringLiteral("enhanced_asr_error"), QStringLiteral("识别服务断开"),
                        {{QStringLiteral("code"), QStringLiteral("1006")}});
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !server.requests.empty() && !diagnostics->uploadInProgress(); }));

    const auto request = server.requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/diagnostics/client-events");
    EXPECT_EQ(request.header("content-type").value_or(QByteArray()), "application/json");
    EXPECT_EQ(request.header("authorization").value_or(QByteArray()), "Bearer secret-token");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.keys(), QStringList{"events"});
    const QJsonArray events = body.value("events").toArray();
    ASSERT_EQ(events.size(), 1);
    const QJsonObject event = events[0].toObject();
    EXPECT_EQ(event.value("kind").toString(), QStringLiteral("enhanced_asr_error"));
    EXPECT_EQ(event.value("message").toString(), QStringLiteral("识别服务断开"));
    EXPECT_EQ(event.value("details").toObject().value("code").toString(), QStringLiteral("1006"));
    EXPECT_EQ(event.value("osVersion").toString(), QStringLiteral("Debian 12"));
    EXPECT_EQ(event.value("appVersion").toString(), QStringLiteral("dev"));
    EXPECT_EQ(event.keys().size(), 12);

    // The 500 kept the event; the retry five seconds later delivers it.
    ASSERT_EQ(diagnostics->pendingEvents().size(), 1);
    status = 200;
    clock->advance(5);
    ASSERT_TRUE(
        TestHelpers::waitUntil([&] { return server.requests.size() == 2 && !diagnostics->uploadInProgress(); }));
    EXPECT_EQ(server.requests[1].body, request.body);
    EXPECT_TRUE(diagnostics->pendingEvents().isEmpty());
    EXPECT_EQ(TestHelpers::readFile(diagnostics->pendingEventsPath()), "[]");
    clock->advance(60);
    EXPECT_EQ(server.requests.size(), 2);
}

} // namespace
