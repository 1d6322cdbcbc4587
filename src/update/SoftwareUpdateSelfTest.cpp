#include "update/SoftwareUpdateSelfTest.h"

#include "update/SoftwareUpdateManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

class InlineMainQueue : public MainQueue {
public:
    void post(std::function<void()> work) override { work(); }
    QString label() const override { return QStringLiteral("update.self-test"); }
};

// The checks need "now" but never wait.
class StillClock : public Scheduler {
public:
    Cancelable after(std::shared_ptr<Queue>, double, std::function<void()>) override { return Cancelable::make(); }
    QDateTime now() const override { return m_now; }

private:
    QDateTime m_now = QDateTime::currentDateTimeUtc();
};

class RunningBundle : public BundleInfo {
public:
    QString bundlePath() const override { return QStringLiteral("/opt/Voxbee.app"); }
    QJsonObject keys() const override
    {
        return {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("local.qmr.voxbee")},
                {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2.3")}};
    }
};

// Answers every check with the latest version `latestVersion`.
class LocalBackend : public HttpTransport {
public:
    std::shared_ptr<HttpTask> send(const HttpRequest&, std::shared_ptr<Queue> queue,
                                   std::function<void(HttpResult)> completion) override
    {
        ++requests;
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("version"), latestVersion},
                                                          {QStringLiteral("downloadPath"), QStringLiteral("/u.zip")},
                                                          {QStringLiteral("sha256"), QString()},
                                                          {QStringLiteral("bytes"), 1048576}})
                                    .toJson();
        queue->post([completion, body] { completion(HttpResult::success({200, {}, body})); });
        return nullptr;
    }
    std::shared_ptr<HttpStream> openStream(const HttpRequest&, std::shared_ptr<Queue>,
                                           std::function<void(HttpResult)>) override
    {
        return nullptr;
    }
    std::shared_ptr<HttpTask> download(const HttpRequest&, const QString&, std::shared_ptr<Queue>,
                                       std::function<void(qint64, qint64)>, std::function<void(HttpResult)>) override
    {
        return nullptr;
    }

    QString latestVersion = QStringLiteral("1.3.0");
    int requests = 0;
};

class RecordingView : public SoftwareUpdateView {
public:
    void showAlert(const SoftwareUpdateAlert& alert, std::function<void(int)> done) override
    {
        alerts.append(alert);
        done(int(alert.buttons.size()) - 1); // "稍后" / "知道了"
    }
    void showProgress(const QString&, const QString&, const QString&) override {}
    void setProgress(qint64, qint64, const QString&) override {}
    void setStatus(const QString&, bool) override {}
    void closeProgress() override {}

    QList<SoftwareUpdateAlert> alerts;
};

// Lays out a bundle of a version, as the archive would hold it.
class BundleExtractor : public ArchiveExtractor {
public:
    Result<Unit, QString> extract(const QString&, const QString& destination) override
    {
        ++calls;
        QDir().mkpath(destination + QStringLiteral("/Voxbee.app"));
        QFile info(destination + QStringLiteral("/Voxbee.app/Info.json"));
        if (!info.open(QIODevice::WriteOnly)) return Result<Unit, QString>::failure(info.errorString());
        info.write(QJsonDocument(QJsonObject{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("local.qmr.voxbee")},
                                             {QStringLiteral("CFBundleShortVersionString"), version}})
                       .toJson());
        return Result<Unit, QString>::success({});
    }
    QString version;
    int calls = 0;
};

class TrustingVerifier : public BundleSignatureVerifier {
public:
    Result<Unit, QString> verify(const QString&, const QString&) override { return Result<Unit, QString>::success({}); }
};

struct Harness {
    std::shared_ptr<StillClock> clock = std::make_shared<StillClock>();
    std::shared_ptr<LocalBackend> backend = std::make_shared<LocalBackend>();
    std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
    std::shared_ptr<Settings> defaults;
    std::shared_ptr<SoftwareUpdateManager> manager;

    Harness(std::shared_ptr<Settings> settings, const QString& directory) : defaults(std::move(settings))
    {
        SoftwareUpdateManager::Environment env;
        env.transport = backend;
        env.scheduler = clock;
        env.mainQueue = std::make_shared<InlineMainQueue>();
        env.workQueue = env.mainQueue;
        env.defaults = defaults;
        env.view = view;
        env.extractor = std::make_shared<BundleExtractor>();
        env.signatureVerifier = std::make_shared<TrustingVerifier>();
        env.baseURL = [] { return QUrl(QStringLiteral("http://127.0.0.1:9")); };
        env.bundle = std::make_shared<RunningBundle>();
        env.temporaryDirectory = directory;
        manager = SoftwareUpdateManager::create(env);
    }
    double now() const { return clock->now().toMSecsSinceEpoch() / 1000.0; }
};

std::optional<QString> mismatch(const QString& what, const QString& actual, const QString& expected)
{
    if (actual == expected) return std::nullopt;
    return what + QStringLiteral("得到“") + actual + QStringLiteral("”，应为“") + expected + QStringLiteral("”");
}

// Checks one archive; the error text, or empty when it would be installed.
QString prepare(const QString& directory, const QByteArray& content, qint64 bytes, const QString& sha,
                const QString& bundleVersion, int* extractions = nullptr)
{
    QDir(directory).removeRecursively();
    QDir().mkpath(directory);
    QFile zip(directory + QStringLiteral("/update.zip"));
    if (!zip.open(QIODevice::WriteOnly) || zip.write(content) != content.size())
        return QStringLiteral("无法写入测试文件");
    zip.close();
    SoftwareUpdateManager::Expectation expectation;
    expectation.info.version = QStringLiteral("1.3.0");
    expectation.info.bytes = bytes;
    expectation.info.sha256 = sha;
    expectation.bundleIdentifier = QStringLiteral("local.qmr.voxbee");
    expectation.currentVersion = QStringLiteral("1.2.3");
    BundleExtractor extractor;
    extractor.version = bundleVersion;
    TrustingVerifier verifier;
    const auto result =
        SoftwareUpdateManager::prepareInstall(zip.fileName(), directory, expectation, extractor, verifier);
    if (extractions) *extractions = extractor.calls;
    return result.ok() ? QString() : result.error().description();
}

using Check = std::pair<QString, std::function<std::optional<QString>(const QString&, std::shared_ptr<Settings>)>>;

QList<Check> checks()
{
    return {
        {QStringLiteral("版本判断：1.2.2→1.2.3、1.2.9→1.2.10、dev→1.0.0 更新；2.0→1.9.9、1.2.3→1.2.3 不更新"),
         [](const QString&, std::shared_ptr<Settings>) -> std::optional<QString> {
             const std::tuple<const char*, const char*, bool> cases[] = {
                 {"1.2.2", "1.2.3", true},  {"1.2.9", "1.2.10", true}, {"2.0", "1.9.9", false},
                 {"1.2.3", "1.2.3", false}, {"dev", "1.0.0", true},
             };
             for (const auto& [current, latest, update] : cases) {
                 if ((SoftwareUpdateManager::compareVersions(QString::fromLatin1(latest),
                                                             QString::fromLatin1(current)) == 1) != update)
                     return QString::fromLatin1(current) + QStringLiteral(" → ") + QString::fromLatin1(latest) +
                            QStringLiteral(" 判断错误");
             }
             if (SoftwareUpdateManager::compareVersions(QStringLiteral("1.2.10"), QStringLiteral("1.2.9")) != 1 ||
                 SoftwareUpdateManager::compareVersions(QStringLiteral("1.2.2"), QStringLiteral("1.2.10")) != -1)
                 return QStringLiteral("compareVersions 结果错误");
             return std::nullopt;
         }},
        {QStringLiteral("大小文字：500 字节为 1 KB，1048575 字节为 1023 KB，1048576 字节为 1.0 MB"),
         [](const QString&, std::shared_ptr<Settings>) -> std::optional<QString> {
             if (auto m =
                     mismatch(QStringLiteral("500 字节"), SoftwareUpdateManager::fileSize(500), QStringLiteral("1 KB")))
                 return m;
             if (auto m = mismatch(QStringLiteral("1048575 字节"), SoftwareUpdateManager::fileSize(1048575),
                                   QStringLiteral("1023 KB")))
                 return m;
             return mismatch(QStringLiteral("1048576 字节"), SoftwareUpdateManager::fileSize(1048576),
                             QStringLiteral("1.0 MB"));
         }},
        {QStringLiteral("检查频率：上次检查后 6 小时内自动检查不发请求，手动检查总是发"),
         [](const QString& directory, std::shared_ptr<Settings> defaults) -> std::optional<QString> {
             Harness h(defaults, directory);
             h.backend->latestVersion = QStringLiteral("1.2.3");
             defaults->setDouble(SoftwareUpdateManager::lastCheckKey, h.now() - 3600);
             h.manager->checkForUpdates(false);
             if (h.backend->requests != 0) return QStringLiteral("6 小时内的自动检查发了请求");
             h.manager->checkForUpdates(true);
             if (h.backend->requests != 1) return QStringLiteral("手动检查没有发请求");
             defaults->setDouble(SoftwareUpdateManager::lastCheckKey, h.now() - 21600);
             h.manager->checkForUpdates(false);
             return h.backend->requests == 2 ? std::nullopt
                                             : std::optional(QStringLiteral("6 小时后的自动检查没有发请求"));
         }},
        {QStringLiteral("提示频率：同一版本 86400 秒内最多自动提示一次"),
         [](const QString& directory, std::shared_ptr<Settings> defaults) -> std::optional<QString> {
             Harness h(defaults, directory);
             h.manager->checkForUpdates(false);
             if (h.view->alerts.size() != 1) return QStringLiteral("新版本没有提示");
             if (auto m = mismatch(QStringLiteral("提示文字"), h.view->alerts[0].text,
                                   QStringLiteral("当前版本：1.2.3\n更新包：1.0 MB")))
                 return m;
             defaults->remove(SoftwareUpdateManager::lastCheckKey);
             h.manager->checkForUpdates(false);
             if (h.view->alerts.size() != 1) return QStringLiteral("同一版本一天内提示了两次");
             defaults->remove(SoftwareUpdateManager::lastCheckKey);
             defaults->setDouble(SoftwareUpdateManager::lastPromptedAtKey, h.now() - 86400);
             h.manager->checkForUpdates(false);
             return h.view->alerts.size() == 2 ? std::nullopt : std::optional(QStringLiteral("一天后没有再次提示"));
         }},
        {QStringLiteral("更新包校验：少一个字节先报大小不一致，大写校验和也能通过，同版本被拒绝"),
         [](const QString& directory, std::shared_ptr<Settings>) -> std::optional<QString> {
             const QByteArray content("voxbee-self-test-archive");
             const QString sha =
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
             int extractions = 0;
             if (auto m = mismatch(QStringLiteral("少一个字节"),
                                   prepare(directory, content.chopped(1), content.size(), QString(64, QLatin1Char('0')),
                                           QStringLiteral("1.3.0"), &extractions),
                                   QStringLiteral("更新包大小和后台记录不一致，已停止安装。")))
                 return m;
             if (extractions != 0) return QStringLiteral("大小不符时仍然解压了");
             if (auto m = mismatch(QStringLiteral("大写校验和"),
                                   prepare(directory, content, content.size(), sha.toUpper(), QStringLiteral("1.3.0")),
                                   QString()))
                 return m;
             if (auto m = mismatch(QStringLiteral("错误校验和"),
                                   prepare(directory, content, content.size(), QString(64, QLatin1Char('0')),
                                           QStringLiteral("1.3.0")),
                                   QStringLiteral("更新包校验没有通过，已停止安装。")))
                 return m;
             return mismatch(QStringLiteral("同版本"),
                             prepare(directory, content, content.size(), sha, QStringLiteral("1.2.3")),
                             QStringLiteral("更新包里的 App 不是柚柚，已停止安装。"));
         }},
    };
}

} // namespace

SoftwareUpdateSelfTest::SoftwareUpdateSelfTest(Environment environment) : m_env(std::move(environment)) {}

bool SoftwareUpdateSelfTest::runAll()
{
    bool allPassed = true;
    int index = 0;
    for (const auto& [label, check] : checks()) {
        const QString name = QStringLiteral("check-") + QString::number(++index);
        const QString directory = m_env.workDirectory + QLatin1Char('/') + name;
        QDir().mkpath(directory);
        if (const auto failure = check(directory, m_env.makeDefaults(name))) {
            allPassed = false;
            m_env.print(QStringLiteral("❌ ") + label + QStringLiteral("：") + *failure);
        } else {
            m_env.print(QStringLiteral("✅ ") + label);
        }
    }
    m_env.print(allPassed ? QStringLiteral("更新自检全部通过") : QStringLiteral("更新自检未通过"));
    return allPassed;
}
