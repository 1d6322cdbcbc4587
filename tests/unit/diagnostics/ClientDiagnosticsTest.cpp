#include "diagnostics/ClientDiagnostics.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/MemorySettings.h"
#include "platform/testing/VirtualClock.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <csignal>

#include <gtest/gtest.h>

namespace {

class ClientDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        directory =
            TestEnvironment::home() + QStringLiteral("/diag-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    void TearDown() override { ClientDiagnostics::stopMonitoring(); }

    // One "launch" of the program on the shared folder and defaults.
    std::shared_ptr<ClientDiagnostics> launch(bool uploads = true)
    {
        ClientDiagnostics::Environment env;
        env.transport = transport;
        env.scheduler = clock;
        env.queue = queue;
        env.baseURL = [] { return QUrl(QStringLiteral("https://backend.test/api/")); };
        env.sessionToken = [this] { return token; };
        env.machineModel = [] { return QStringLiteral("Test Model 1"); };
        env.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        env.appVersion = QStringLiteral("1.4.0");
        env.buildVersion = QStringLiteral("140");
        return ClientDiagnostics::create(directory, defaults, uploads, env);
    }

    QString marker() const
    {
        return QString::fromUtf8(TestHelpers::readFile(directory + QStringLiteral("/diagnostics-run-state")));
    }
    void setMarker(const QByteArray& text) const
    {
        ASSERT_TRUE(TestHelpers::writeFile(directory + QStringLiteral("/diagnostics-run-state"), text));
    }
    QJsonArray pendingFile() const
    {
        return QJsonDocument::fromJson(TestHelpers::readFile(directory + QStringLiteral("/diagnostics-pending.json")))
            .array();
    }
    static QStringList idsOf(const QList<ClientDiagnosticEvent>& events)
    {
        QStringList ids;
        for (const auto& e : events)
            ids.append(e.eventId);
        return ids;
    }
    static QStringList idsInBody(const HttpRequest& request)
    {
        QStringList ids;
        const QJsonArray events = QJsonDocument::fromJson(request.body.value_or(QByteArray()))
                                      .object()
                                      .value(QStringLiteral("events"))
                                      .toArray();
        for (const auto& e : events)
            ids.append(e.toObject().value(QStringLiteral("eventId")).toString());
        return ids;
    }
    static QByteArray accepting(const QStringList& ids)
    {
        QJsonObject reply{{QStringLiteral("accepted"), ids.size()},
                          {QStringLiteral("eventIds"), QJsonArray::fromStringList(ids)}};
        return QJsonDocument(reply).toJson(QJsonDocument::Compact);
    }

    QString directory;
    std::shared_ptr<MemorySettings> defaults = std::make_shared<MemorySettings>();
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    std::shared_ptr<SerialQueue> queue = clock->makeSerialQueue(QStringLiteral("voxbee.diagnostics"));
    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
    std::optional<QString> token;
};

TEST_F(ClientDiagnosticsTest, InstallIdentifierIsCreatedOnceInLowerCaseAndSharedThroughTheDefaults)
{
    const QString first = launch()->installIdentifier();
    EXPECT_FALSE(QUuid::fromString(first).isNull());
    EXPECT_EQ(first, first.toLower());
    EXPECT_EQ(launch()->installIdentifier(), first);
    EXPECT_EQ(defaults->string(ClientDiagnostics::installIdKey), first);

    defaults->setString(ClientDiagnostics::installIdKey, QStringLiteral("kept-as-written"));
    EXPECT_EQ(launch()->installIdentifier(), QStringLiteral("kept-as-written"));
}

TEST_F(ClientDiagnosticsTest, EventCarriesEveryFieldOfThisRunAndSerialisesWithExactlyTheKnownKeys)
{
    defaults->setString(ClientDiagnostics::lastActionKey, QStringLiteral("开始录音"));
    defaults->setString(ClientDiagnostics::recognizerKey, QStringLiteral("doubao"));
    const auto event = launch()->makeEvent(QStringLiteral("recording_start_failed"), QStringLiteral("  麦克风不可用\n"),
                                           {{QStringLiteral("code"), QStringLiteral("-50")}});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(event.eventId)
                    .hasMatch())
        << event.eventId.toStdString();
    EXPECT_EQ(event.installId, defaults->string(ClientDiagnostics::installIdKey));
    EXPECT_EQ(event.message, QStringLiteral("麦克风不可用"));
    EXPECT_EQ(event.lastAction, QStringLiteral("开始录音"));
    EXPECT_EQ(event.recognizer, QStringLiteral("doubao"));
    EXPECT_EQ(event.macModel, QStringLiteral("Test Model 1"));
    EXPECT_EQ(event.appVersion, QStringLiteral("1.4.0"));
    EXPECT_EQ(event.buildVersion, QStringLiteral("140"));
    EXPECT_EQ(event.occurredAt, clock->now().toUTC().toString(Qt::ISODate));
    EXPECT_TRUE(event.occurredAt.endsWith(QLatin1Char('Z')));

    const QJsonObject json = event.toJson();
    QStringList keys = json.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"appVersion", "buildVersion", "details", "eventId", "installId", "kind", "lastAction",
                                 "macModel", "message", "occurredAt", "osVersion", "recognizer"}));
    EXPECT_EQ(ClientDiagnosticEvent::fromJson(json), event);
}

TEST_F(ClientDiagnosticsTest, FieldsAreCutToTheirLimits)
{
    const auto diagnostics = launch();
    struct Case {
        const char* name;
        QString kind;
        QString message;
        qsizetype kindLength;
        QString expectedMessage;
    };
    const QString longMessage(5000, QLatin1Char('m'));
    const Case cases[] = {
        {"blank message", QStringLiteral("k"), QStringLiteral(" \n\t  "), 1, QStringLiteral("未提供原因")},
        {"long message", QStringLiteral("k"), longMessage, 1, longMessage.left(4000)},
        {"long kind", QString(100, QLatin1Char('k')), QStringLiteral("x"), 80, QStringLiteral("x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto event = diagnostics->makeEvent(c.kind, c.message, {});
        EXPECT_EQ(event.kind.size(), c.kindLength);
        EXPECT_EQ(event.message, c.expectedMessage);
    }

    QMap<QString, QString> details;
    for (int i = 0; i < 50; ++i)
        details.insert(QStringLiteral("key%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("v"));
    EXPECT_EQ(ClientDiagnostics::limitedDetails(details).size(), 40);

    const auto limited = ClientDiagnostics::limitedDetails(
        {{QString(), QStringLiteral("dropped")}, {QString(90, QLatin1Char('a')), QString(3000, QLatin1Char('v'))}});
    ASSERT_EQ(limited.size(), 1);
    EXPECT_EQ(limited.firstKey(), QString(80, QLatin1Char('a')));
    EXPECT_EQ(limited.first().size(), 2000);
}

TEST_F(ClientDiagnosticsTest, LimitsCountUserPerceivedCharactersNotCodeUnits)
{
    // A family emoji is one character made of several code points.
    const QString family = QStringLiteral("👨‍👩‍👧");
    QString text;
    for (int i = 0; i < 3; ++i)
        text += family;
    EXPECT_EQ(ClientDiagnostics::prefixCharacters(text, 2), family + family);
    EXPECT_EQ(ClientDiagnostics::prefixCharacters(QStringLiteral("柚柚助手"), 2), QStringLiteral("柚柚"));
    EXPECT_EQ(ClientDiagnostics::prefixCharacters(QStringLiteral("ab"), 5), QStringLiteral("ab"));
}

TEST_F(ClientDiagnosticsTest, NotesAreCutAndStoredInTheDefaults)
{
    const auto diagnostics = launch();
    diagnostics->noteLastAction(QString(600, QLatin1Char('a')));
    diagnostics->noteRecognizer(QString(200, QLatin1Char('r')));
    EXPECT_EQ(defaults->string(ClientDiagnostics::lastActionKey)->size(), 500);
    EXPECT_EQ(defaults->string(ClientDiagnostics::recognizerKey)->size(), 120);
}

TEST_F(ClientDiagnosticsTest, RecoveryTurnsThePreviousMarkerIntoOneEvent)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> marker; // nothing: no marker file
        QString kind;                     // empty: no event
        QString message;
        QMap<QString, QString> details;
    };
    const QString nextLaunch = QStringLiteral("next_launch");
    const Case cases[] = {
        {"no marker", std::nullopt, {}, {}, {}},
        {"clean exit", QByteArray("clean_exit"), {}, {}, {}},
        {"empty", QByteArray(""), {}, {}, {}},
        {"unknown text", QByteArray("paused"), {}, {}, {}},
        {"running",
         QByteArray("running"),
         QStringLiteral("abnormal_exit"),
         QStringLiteral("上次运行没有正常退出，可能是闪退、强制退出或系统意外终止。"),
         {{"recovery", nextLaunch}}},
        {"SIGSEGV",
         QByteArray("signal:11\n"),
         QStringLiteral("signal"),
         QStringLiteral("进程收到 SIGSEGV，发生了非法内存访问。"),
         {{"recovery", nextLaunch}, {"signal", "11"}}},
        {"SIGABRT",
         QByteArray("signal:6\n"),
         QStringLiteral("signal"),
         QStringLiteral("进程收到 SIGABRT，常见原因是未捕获异常、断言失败或系统组件强制终止。"),
         {{"recovery", nextLaunch}, {"signal", "6"}}},
        {"SIGBUS by name",
         QByteArray("signal:SIGBUS\n"),
         QStringLiteral("signal"),
         QStringLiteral("进程收到 SIGBUS，内存访问或底层资源异常。"),
         {{"recovery", nextLaunch}, {"signal", QString::number(SIGBUS)}}},
        {"SIGBUS as an older version wrote it",
         QByteArray("signal:10\n"),
         QStringLiteral("signal"),
         QStringLiteral("进程收到 SIGBUS，内存访问或底层资源异常。"),
         {{"recovery", nextLaunch}, {"signal", "10"}}},
        {"unknown name",
         QByteArray("signal:SIGXYZ\n"),
         QStringLiteral("signal"),
         QStringLiteral("进程收到未知崩溃信号。"),
         {{"recovery", nextLaunch}, {"signal", "0"}}},
        {"unknown signal",
         QByteArray("signal:7\n"),
         QStringLiteral("signal"),
         QStringLiteral("进程收到未知崩溃信号。"),
         {{"recovery", nextLaunch}, {"signal", "7"}}},
        {"uncaught without saved event",
         QByteArray("uncaught_exception"),
         QStringLiteral("uncaught_exception"),
         QStringLiteral("App 发生了未捕获异常。"),
         {{"recovery", nextLaunch}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(directory).removeRecursively();
        if (c.marker) setMarker(*c.marker);
        const auto diagnostics = launch(false);
        diagnostics->recoverPreviousRun();
        const auto events = diagnostics->pendingEvents();
        if (c.kind.isEmpty()) {
            EXPECT_TRUE(events.isEmpty());
            continue;
        }
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].kind, c.kind);
        EXPECT_EQ(events[0].message, c.message);
        EXPECT_EQ(events[0].details, c.details);
        EXPECT_EQ(events[0].appVersion, QStringLiteral("1.4.0"));
        EXPECT_EQ(pendingFile().size(), 1);
    }
}

TEST_F(ClientDiagnosticsTest, SignalNamesMapToTheirTexts)
{
    const std::pair<const char*, const char*> table[] = {
        {"SIGILL", "进程收到 SIGILL，执行了无效指令。"},
        {"SIGTRAP", "进程收到 SIGTRAP，调试陷阱或异常指令触发。"},
        {"SIGFPE", "进程收到 SIGFPE，发生了算术异常。"},
        {"SIGBUS", "进程收到 SIGBUS，内存访问或底层资源异常。"},
        {"", "进程收到未知崩溃信号。"},
        {"SIGUSR1", "进程收到未知崩溃信号。"},
    };
    for (const auto& [name, text] : table)
        EXPECT_EQ(ClientDiagnostics::signalMessage(QString::fromLatin1(name)), QString::fromUtf8(text)) << name;
}

TEST_F(ClientDiagnosticsTest, CleanExitLeavesNothingAndAKilledRunGivesOneAbnormalExit)
{
    {
        const auto run = launch(false);
        run->startMonitoring();
        EXPECT_EQ(marker(), QStringLiteral("running"));
        run->markCleanExit();
        EXPECT_EQ(marker(), QStringLiteral("clean_exit"));
    }
    {
        const auto run = launch(false);
        run->startMonitoring();
        EXPECT_TRUE(run->pendingEvents().isEmpty());
        // Ends without a clean exit: the marker stays "running".
    }
    const auto next = launch(false);
    next->startMonitoring();
    ASSERT_EQ(next->pendingEvents().size(), 1);
    EXPECT_EQ(next->pendingEvents()[0].kind, QStringLiteral("abnormal_exit"));

    // That launch's own marker is "running" again; the event is not made twice.
    next->markCleanExit();
    const auto after = launch(false);
    after->startMonitoring();
    EXPECT_EQ(after->pendingEvents().size(), 1);
}

TEST_F(ClientDiagnosticsTest, UncaughtExceptionIsSavedForTheNextLaunchAndQueuedThereOnce)
{
    ClientDiagnosticEvent saved;
    {
        const auto run = launch(false);
        run->startMonitoring();
        run->captureUncaughtException(std::runtime_error("磁盘已满"));
        EXPECT_EQ(marker(), QStringLiteral("uncaught_exception"));
        ASSERT_EQ(run->pendingEvents().size(), 1);
        saved = run->pendingEvents()[0];
        EXPECT_EQ(saved.kind, QStringLiteral("uncaught_exception"));
        EXPECT_EQ(saved.message, QStringLiteral("std::runtime_error: 磁盘已满"));
        EXPECT_EQ(saved.details.value(QStringLiteral("exceptionName")), QStringLiteral("std::runtime_error"));
        EXPECT_FALSE(saved.details.value(QStringLiteral("stack")).isEmpty());
        EXPECT_LE(saved.details.value(QStringLiteral("stack")).size(), 2000);
        EXPECT_TRUE(QFile::exists(run->uncaughtEventPath()));
    }
    // The dying process never got to write its queue.
    QFile::remove(directory + QStringLiteral("/diagnostics-pending.json"));

    const auto next = launch(false);
    next->startMonitoring();
    ASSERT_EQ(next->pendingEvents().size(), 1);
    EXPECT_EQ(next->pendingEvents()[0], saved);
    EXPECT_FALSE(QFile::exists(next->uncaughtEventPath()));
}

TEST_F(ClientDiagnosticsTest, SavedExceptionWinsOverTheAbortSignalThatFollowedIt)
{
    const auto first = launch(false);
    const auto event = first->makeEvent(QStringLiteral("uncaught_exception"), QStringLiteral("E: boom"), {});
    ASSERT_TRUE(TestHelpers::writeFile(first->uncaughtEventPath(), QJsonDocument(event.toJson()).toJson()));
    setMarker("signal:6\n");
    const auto next = launch(false);
    next->recoverPreviousRun();
    EXPECT_EQ(next->pendingEvents(), QList<ClientDiagnosticEvent>{event});

    // A saved file that does not decode is removed and does not hide the marker.
    ASSERT_TRUE(TestHelpers::writeFile(first->uncaughtEventPath(), "{not json"));
    setMarker("uncaught_exception");
    const auto third = launch(false);
    third->recoverPreviousRun();
    EXPECT_FALSE(QFile::exists(first->uncaughtEventPath()));
    ASSERT_EQ(third->pendingEvents().size(), 2);
    EXPECT_EQ(third->pendingEvents()[1].message, QStringLiteral("App 发生了未捕获异常。"));
}

TEST_F(ClientDiagnosticsTest, QueueKeepsTheNewestHundredAcrossLaunches)
{
    const auto diagnostics = launch(false);
    for (int i = 0; i < 101; ++i)
        diagnostics->record(QStringLiteral("k"), QString::number(i));
    const auto events = diagnostics->pendingEvents();
    ASSERT_EQ(events.size(), 100);
    EXPECT_EQ(events.first().message, QStringLiteral("1"));
    EXPECT_EQ(events.last().message, QStringLiteral("100"));
    EXPECT_EQ(launch(false)->pendingEvents(), events);
}

TEST_F(ClientDiagnosticsTest, UndecodableEventsInThePendingFileCostOnlyThemselves)
{
    const auto maker = launch(false);
    QList<ClientDiagnosticEvent> good;
    for (int i = 0; i < 3; ++i)
        good.append(maker->makeEvent(QStringLiteral("k"), QString::number(i), {{QStringLiteral("n"), "v"}}));
    QJsonObject numericDetail = good[0].toJson();
    numericDetail.insert(QStringLiteral("details"), QJsonObject{{QStringLiteral("signal"), 11}});
    QJsonObject missingMessage = good[1].toJson();
    missingMessage.remove(QStringLiteral("message"));
    const QJsonArray mixed{good[0].toJson(), QJsonObject{{QStringLiteral("eventId"), 1}},
                           good[1].toJson(), 42,
                           numericDetail,    missingMessage,
                           good[2].toJson()};
    ASSERT_TRUE(
        TestHelpers::writeFile(directory + QStringLiteral("/diagnostics-pending.json"), QJsonDocument(mixed).toJson()));
    const auto next = launch(false);
    EXPECT_EQ(next->pendingEvents(), good);
    // The next write leaves only what was kept.
    next->enqueueWithoutUpload(next->makeEvent(QStringLiteral("k"), QStringLiteral("3"), {}));
    EXPECT_EQ(pendingFile().size(), 4);

    // A file that is not an array of events at all is an empty queue.
    for (const QByteArray& content : {QByteArray("garbage"), QByteArray("{}"), QByteArray("[{\"eventId\":1}]")}) {
        ASSERT_TRUE(TestHelpers::writeFile(directory + QStringLiteral("/diagnostics-pending.json"), content));
        EXPECT_TRUE(launch(false)->pendingEvents().isEmpty()) << content.constData();
    }
}

TEST_F(ClientDiagnosticsTest, FortyFivePendingEventsGoOutAsTwentyTwentyAndFiveFiveSecondsApart)
{
    const auto diagnostics = launch();
    for (int i = 0; i < 45; ++i)
        diagnostics->enqueueWithoutUpload(diagnostics->makeEvent("k", QString::number(i), {}));
    diagnostics->flushPending();

    std::vector<std::pair<double, qsizetype>> uploads;
    for (int round = 0; round < 30 && !diagnostics->pendingEvents().isEmpty(); ++round) {
        const auto exchange = transport->latest();
        ASSERT_TRUE(exchange);
        if (!exchange->completed) {
            const QStringList ids = idsInBody(exchange->request);
            uploads.emplace_back(clock->elapsed(), ids.size());
            exchange->respond(200, accepting(ids));
        }
        clock->advance(1);
    }
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0], (std::pair<double, qsizetype>{0, 20}));
    EXPECT_EQ(uploads[1], (std::pair<double, qsizetype>{5, 20}));
    EXPECT_EQ(uploads[2], (std::pair<double, qsizetype>{10, 5}));
    EXPECT_TRUE(pendingFile().isEmpty());
    clock->advance(60);
    EXPECT_EQ(transport->exchanges.size(), 3u);
}

TEST_F(ClientDiagnosticsTest, FailedUploadsKeepTheQueueAndRetryEveryFiveSeconds)
{
    const auto diagnostics = launch();
    diagnostics->record("k", "first");
    const auto before = diagnostics->pendingEvents();

    struct Failure {
        const char* name;
        std::function<void(FakeHttpTransport::Exchange&)> answer;
    };
    const Failure failures[] = {
        {"500", [](auto& e) { e.respond(500, accepting({})); }},
        {"200 without a decodable body", [](auto& e) { e.respond(200, "ok"); }},
        {"transport error", [](auto& e) { e.fail(HttpTransportError::timedOut()); }},
        {"ids in a non-2xx reply", [&](auto& e) { e.respond(503, accepting(idsOf(before))); }},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        const size_t sent = transport->exchanges.size();
        failure.answer(*transport->latest());
        clock->advance(4.9);
        EXPECT_EQ(transport->exchanges.size(), sent);
        EXPECT_EQ(diagnostics->pendingEvents(), before);
        clock->advance(0.1);
        ASSERT_EQ(transport->exchanges.size(), sent + 1);
        EXPECT_EQ(idsInBody(transport->latest()->request), idsOf(before));
    }
}

TEST_F(ClientDiagnosticsTest, OnlyAcceptedIdsLeaveTheQueueInOrder)
{
    const auto diagnostics = launch();
    for (int i = 0; i < 4; ++i)
        diagnostics->enqueueWithoutUpload(diagnostics->makeEvent("k", QString::number(i), {}));
    const QStringList ids = idsOf(diagnostics->pendingEvents());
    diagnostics->flushPending();
    transport->latest()->respond(200, accepting({ids[0], ids[2], QStringLiteral("SOMEONE-ELSE")}));
    clock->runPending();
    EXPECT_EQ(idsOf(diagnostics->pendingEvents()), (QStringList{ids[1], ids[3]}));
    QStringList inFile;
    for (const auto& e : pendingFile())
        inFile.append(e.toObject().value("eventId").toString());
    EXPECT_EQ(inFile, (QStringList{ids[1], ids[3]}));
}

TEST_F(ClientDiagnosticsTest, OneUploadInFlightAndNewEventsJoinTheNextBatch)
{
    const auto diagnostics = launch();
    diagnostics->record("k", "a");
    ASSERT_EQ(transport->exchanges.size(), 1u);
    diagnostics->record("k", "b");
    diagnostics->flushPending();
    EXPECT_EQ(transport->exchanges.size(), 1u);
    EXPECT_TRUE(diagnostics->uploadInProgress());

    transport->latest()->respond(200, accepting(idsInBody(transport->latest()->request)));
    clock->runPending();
    EXPECT_FALSE(diagnostics->uploadInProgress());
    ASSERT_EQ(diagnostics->pendingEvents().size(), 1);
    clock->advance(5);
    ASSERT_EQ(transport->exchanges.size(), 2u);
    EXPECT_EQ(idsInBody(transport->latest()->request), idsOf(diagnostics->pendingEvents()));
}

TEST_F(ClientDiagnosticsTest, UploadRequestIsAnonymousWithoutASessionAndBearerWithOne)
{
    const auto diagnostics = launch();
    diagnostics->record("k", "anonymous");
    const HttpRequest anonymous = transport->latest()->request;
    EXPECT_EQ(anonymous.method, "POST");
    EXPECT_EQ(anonymous.url, QUrl(QStringLiteral("https://backend.test/api/v1/diagnostics/client-events")));
    EXPECT_EQ(anonymous.timeoutSeconds, 8);
    EXPECT_EQ(anonymous.header("Content-Type"), QByteArray("application/json"));
    EXPECT_FALSE(anonymous.header("Authorization"));

    transport->latest()->respond(200, accepting(idsInBody(anonymous)));
    clock->runPending();
    token = QStringLiteral("tok-123");
    diagnostics->record("k", "signed in");
    EXPECT_EQ(transport->latest()->request.header("Authorization"), QByteArray("Bearer tok-123"));
}

TEST_F(ClientDiagnosticsTest, DisabledUploadsSendNothingAndAGoneRecorderIgnoresLateReplies)
{
    launch(false)->record("k", "kept");
    EXPECT_TRUE(transport->exchanges.empty());
    EXPECT_EQ(pendingFile().size(), 1);

    auto diagnostics = launch();
    diagnostics->flushPending();
    ASSERT_EQ(transport->exchanges.size(), 1u);
    diagnostics.reset();
    transport->latest()->respond(500);
    clock->advance(30);
    EXPECT_EQ(transport->exchanges.size(), 1u);
}

} // namespace
