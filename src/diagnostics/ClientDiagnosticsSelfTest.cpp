#include "diagnostics/ClientDiagnosticsSelfTest.h"

#include "diagnostics/ClientDiagnostics.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <map>

namespace {

// Runs posted work at once.
class InlineQueue : public Queue {
public:
    void post(std::function<void()> work) override { work(); }
    QString label() const override { return QStringLiteral("diagnostics.self-test"); }
};

// Time that moves only when the self-test says so.
class SteppedClock : public Scheduler {
public:
    Cancelable after(std::shared_ptr<Queue> queue, double seconds, std::function<void()> work) override
    {
        Cancelable handle = Cancelable::make();
        m_items.emplace(std::pair{m_now + seconds, m_sequence++}, Item{std::move(queue), std::move(work), handle});
        return handle;
    }
    QDateTime now() const override { return m_start.addMSecs(qint64(m_now * 1000)); }
    double elapsed() const { return m_now; }
    void advance(double seconds)
    {
        const double end = m_now + seconds;
        while (!m_items.empty() && m_items.begin()->first.first <= end) {
            auto node = m_items.extract(m_items.begin());
            m_now = node.key().first;
            if (!node.mapped().handle.isCancelled()) node.mapped().queue->post(node.mapped().work);
        }
        m_now = end;
    }

private:
    struct Item {
        std::shared_ptr<Queue> queue;
        std::function<void()> work;
        Cancelable handle;
    };
    QDateTime m_start = QDateTime::currentDateTimeUtc();
    double m_now = 0;
    quint64 m_sequence = 0;
    std::map<std::pair<double, quint64>, Item> m_items;
};

// A backend inside the process: answers every upload at once with `status`,
// accepting every event of the batch when the status is 2xx.
class LocalBackend : public HttpTransport {
public:
    std::shared_ptr<HttpTask> send(const HttpRequest& request, std::shared_ptr<Queue> queue,
                                   std::function<void(HttpResult)> completion) override
    {
        const QJsonArray events = QJsonDocument::fromJson(request.body.value_or(QByteArray()))
                                      .object()
                                      .value(QStringLiteral("events"))
                                      .toArray();
        batches.push_back({clock->elapsed(), int(events.size())});
        QJsonArray ids;
        for (const QJsonValue& event : events)
            ids.append(event.toObject().value(QStringLiteral("eventId")));
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("accepted"), ids.size()}, {QStringLiteral("eventIds"), ids}})
                .toJson(QJsonDocument::Compact);
        queue->post([completion, body, status = status] { completion(HttpResult::success({status, {}, body})); });
        return nullptr;
    }
    std::shared_ptr<HttpStream> openStream(const HttpRequest&, std::shared_ptr<Queue>,
                                           std::function<void(HttpResult)>) override
    {
        return nullptr;
    }
    std::shared_ptr<HttpTask> download(const HttpRequest&, const QString&, std::shared_ptr<Queue>,
                                       std::function<void(qint64, qint64)>,
                                       std::function<void(HttpResult)> completion) override
    {
        completion(HttpResult::failure(HttpTransportError::other(QStringLiteral("不支持"))));
        return nullptr;
    }

    std::shared_ptr<SteppedClock> clock;
    int status = 200;
    std::vector<std::pair<double, int>> batches; // when, how many events
};

struct Launch {
    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
    std::shared_ptr<LocalBackend> backend = std::make_shared<LocalBackend>();
    std::shared_ptr<ClientDiagnostics> diagnostics;
};

Launch launch(const QString& directory, const std::shared_ptr<Settings>& defaults, bool uploads = false)
{
    Launch result;
    result.backend->clock = result.clock;
    ClientDiagnostics::Environment env;
    env.transport = result.backend;
    env.scheduler = result.clock;
    env.queue = std::make_shared<InlineQueue>();
    env.baseURL = [] { return QUrl(QStringLiteral("http://127.0.0.1:9")); };
    env.osVersion = QStringLiteral("self-test");
    result.diagnostics = ClientDiagnostics::create(directory, defaults, uploads, env);
    return result;
}

void writeMarker(const QString& directory, const QByteArray& text)
{
    QFile file(directory + QLatin1Char('/') + ClientDiagnostics::markerFileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text);
}

std::optional<QString> expect(bool condition, const QString& failure)
{
    if (condition) return std::nullopt;
    return failure;
}

// The events one launch makes from the marker the previous run left.
QList<ClientDiagnosticEvent> recoveredFrom(const QString& directory, const std::shared_ptr<Settings>& defaults,
                                           const QByteArray& marker)
{
    QDir(directory).removeRecursively();
    QDir().mkpath(directory);
    writeMarker(directory, marker);
    const auto next = launch(directory, defaults);
    next.diagnostics->recoverPreviousRun();
    return next.diagnostics->pendingEvents();
}

} // namespace

ClientDiagnosticsSelfTest::ClientDiagnosticsSelfTest(Environment environment) : m_env(std::move(environment)) {}

QList<ClientDiagnosticsSelfTest::Check> ClientDiagnosticsSelfTest::checks()
{
    return {
        {QStringLiteral("安装标识：两次启动相同且为小写"),
         [](const QString& directory, std::shared_ptr<Settings> defaults) {
             const QString first = launch(directory, defaults).diagnostics->installIdentifier();
             const QString second = launch(directory, defaults).diagnostics->installIdentifier();
             return expect(!first.isEmpty() && first == second && first == first.toLower(),
                           QStringLiteral("得到 ") + first + QStringLiteral(" 和 ") + second);
         }},
        {QStringLiteral("字段限制：空白消息、4000 字消息、80 字类型、2000 字明细、40 条明细"),
         [](const QString& directory, std::shared_ptr<Settings> defaults) -> std::optional<QString> {
             const auto diagnostics = launch(directory, defaults).diagnostics;
             if (diagnostics->makeEvent(QStringLiteral("k"), QStringLiteral("   \n"), {}).message !=
                 QStringLiteral("未提供原因"))
                 return QStringLiteral("空白消息没有变成“未提供原因”");
             if (diagnostics->makeEvent(QStringLiteral("k"), QString(5000, QLatin1Char('m')), {}).message.size() !=
                 4000)
                 return QStringLiteral("5000 字的消息没有截到 4000 字");
             if (diagnostics->makeEvent(QString(100, QLatin1Char('k')), QStringLiteral("m"), {}).kind.size() != 80)
                 return QStringLiteral("100 字的类型没有截到 80 字");
             QMap<QString, QString> details;
             for (int i = 0; i < 50; ++i)
                 details.insert(QString::number(i), QString(3000, QLatin1Char('v')));
             const auto event = diagnostics->makeEvent(QStringLiteral("k"), QStringLiteral("m"), details);
             if (event.details.size() != 40) return QStringLiteral("50 条明细没有减到 40 条");
             if (event.details.first().size() != 2000) return QStringLiteral("3000 字的明细没有截到 2000 字");
             return std::nullopt;
         }},
        {QStringLiteral("运行标记：正常退出后下次启动没有事件，未正常退出只产生一次 abnormal_exit"),
         [](const QString& directory, std::shared_ptr<Settings> defaults) -> std::optional<QString> {
             auto run = launch(directory, defaults).diagnostics;
             run->startMonitoring();
             run->markCleanExit();
             ClientDiagnostics::stopMonitoring();
             run = launch(directory, defaults).diagnostics;
             run->startMonitoring();
             ClientDiagnostics::stopMonitoring();
             if (!run->pendingEvents().isEmpty()) return QStringLiteral("正常退出后仍产生了事件");
             const auto next = launch(directory, defaults).diagnostics;
             next->startMonitoring();
             ClientDiagnostics::stopMonitoring();
             const auto events = next->pendingEvents();
             return expect(events.size() == 1 && events[0].kind == QStringLiteral("abnormal_exit"),
                           QStringLiteral("得到 ") + QString::number(events.size()) + QStringLiteral(" 个事件"));
         }},
        {QStringLiteral("崩溃信号：signal:11 报 SIGSEGV，signal:SIGBUS 报 SIGBUS，signal:7 报未知信号"),
         [](const QString& directory, std::shared_ptr<Settings> defaults) -> std::optional<QString> {
             const auto segv = recoveredFrom(directory, defaults, "signal:11\n");
             if (segv.size() != 1 || segv[0].kind != QStringLiteral("signal") ||
                 segv[0].message != QStringLiteral("进程收到 SIGSEGV，发生了非法内存访问。") ||
                 segv[0].details.value(QStringLiteral("signal")) != QStringLiteral("11"))
                 return QStringLiteral("signal:11 没有得到 SIGSEGV 事件");
             const auto bus = recoveredFrom(directory, defaults, "signal:SIGBUS\n");
             if (bus.size() != 1 || bus[0].message != QStringLiteral("进程收到 SIGBUS，内存访问或底层资源异常。") ||
                 bus[0].details.value(QStringLiteral("signal")) != QString::number(SIGBUS))
                 return QStringLiteral("signal:SIGBUS 没有得到 SIGBUS 事件");
             const auto unknown = recoveredFrom(directory, defaults, "signal:7\n");
             return expect(unknown.size() == 1 && unknown[0].message == QStringLiteral("进程收到未知崩溃信号。"),
                           QStringLiteral("signal:7 没有得到未知信号事件"));
         }},
        {QStringLiteral("未捕获异常：保存的事件在下次启动只排队一次"),
         [](const QString& directory, std::shared_ptr<Settings> defaults) -> std::optional<QString> {
             const auto run = launch(directory, defaults).diagnostics;
             run->startMonitoring();
             run->captureUncaughtException(QStringLiteral("SelfTestException"), QStringLiteral("自检"), {});
             ClientDiagnostics::stopMonitoring();
             QFile marker(run->crashMarkerPath());
             if (!marker.open(QIODevice::ReadOnly) || marker.readAll() != "uncaught_exception")
                 return QStringLiteral("运行标记不是 uncaught_exception");
             if (!QFile::exists(run->uncaughtEventPath())) return QStringLiteral("没有留下 diagnostics-uncaught.json");
             const auto next = launch(directory, defaults).diagnostics;
             next->startMonitoring();
             ClientDiagnostics::stopMonitoring();
             const auto events = next->pendingEvents();
             if (QFile::exists(next->uncaughtEventPath())) return QStringLiteral("diagnostics-uncaught.json 没有删除");
             return expect(events.size() == 1 && events[0].message == QStringLiteral("SelfTestException: 自检"),
                           QStringLiteral("得到 ") + QString::number(events.size()) + QStringLiteral(" 个事件"));
         }},
        {QStringLiteral("队列上限：第 101 个事件挤掉最旧的"),
         [](const QString& directory, std::shared_ptr<Settings> defaults) -> std::optional<QString> {
             const auto diagnostics = launch(directory, defaults).diagnostics;
             for (int i = 0; i < 101; ++i)
                 diagnostics->record(QStringLiteral("k"), QString::number(i));
             const auto events = launch(directory, defaults).diagnostics->pendingEvents();
             return expect(events.size() == 100 && events.first().message == QStringLiteral("1") &&
                               events.last().message == QStringLiteral("100"),
                           QStringLiteral("队列里有 ") + QString::number(events.size()) + QStringLiteral(" 个事件"));
         }},
        {QStringLiteral("上传：45 个事件分 20、20、5 三批，每批间隔 5 秒"),
         [](const QString& directory, std::shared_ptr<Settings> defaults) -> std::optional<QString> {
             const auto l = launch(directory, defaults, true);
             for (int i = 0; i < 45; ++i)
                 l.diagnostics->enqueueWithoutUpload(
                     l.diagnostics->makeEvent(QStringLiteral("k"), QString::number(i), {}));
             l.diagnostics->flushPending();
             l.clock->advance(60);
             const std::vector<std::pair<double, int>> expected{{0, 20}, {5, 20}, {10, 5}};
             return expect(l.backend->batches == expected && l.diagnostics->pendingEvents().isEmpty(),
                           QStringLiteral("上传了 ") + QString::number(l.backend->batches.size()) +
                               QStringLiteral(" 批"));
         }},
        {QStringLiteral("上传：后台返回 500 时保留队列并每 5 秒重试"),
         [](const QString& directory, std::shared_ptr<Settings> defaults) -> std::optional<QString> {
             const auto l = launch(directory, defaults, true);
             l.backend->status = 500;
             l.diagnostics->record(QStringLiteral("k"), QStringLiteral("m"));
             l.clock->advance(12);
             return expect(l.backend->batches.size() == 3 && l.diagnostics->pendingEvents().size() == 1,
                           QStringLiteral("上传了 ") + QString::number(l.backend->batches.size()) +
                               QStringLiteral(" 次，队列里有 ") +
                               QString::number(l.diagnostics->pendingEvents().size()) + QStringLiteral(" 个事件"));
         }},
    };
}

bool ClientDiagnosticsSelfTest::runAll()
{
    bool allPassed = true;
    int index = 0;
    for (const Check& check : checks()) {
        const QString name = QStringLiteral("check-") + QString::number(++index);
        const QString directory = m_env.workDirectory + QLatin1Char('/') + name;
        QDir().mkpath(directory);
        const auto failure = check.run(directory, m_env.makeDefaults(name));
        if (failure) {
            allPassed = false;
            m_env.print(QStringLiteral("❌ ") + check.label + QStringLiteral("：") + *failure);
        } else {
            m_env.print(QStringLiteral("✅ ") + check.label);
        }
    }
    m_env.print(allPassed ? QStringLiteral("诊断自检全部通过") : QStringLiteral("诊断自检未通过"));
    return allPassed;
}
