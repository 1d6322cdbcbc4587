#include "update/SoftwareUpdateManager.h"

#include "backend/BackendConfig.h"
#include "core/AppLog.h"
#include "platform/BundleManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

// --- pure rules ------------------------------------------------------------------

QList<qint64> SoftwareUpdateManager::versionParts(const QString& version)
{
    auto trimmable = [](QChar c) { return c == QLatin1Char('v') || c == QLatin1Char('V') || c == QLatin1Char(' '); };
    qsizetype begin = 0;
    qsizetype end = version.size();
    while (begin < end && trimmable(version[begin]))
        ++begin;
    while (end > begin && trimmable(version[end - 1]))
        --end;

    QList<qint64> parts;
    QString piece;
    auto flush = [&] {
        if (piece.isEmpty()) return;
        bool ok = false;
        const qint64 value = piece.toLongLong(&ok);
        parts.append(ok ? value : 0);
        piece.clear();
    };
    for (qsizetype i = begin; i < end; ++i) {
        if (version[i].isNumber()) {
            piece += version[i];
        } else {
            flush();
        }
    }
    flush();
    return parts;
}

int SoftwareUpdateManager::compareVersions(const QString& a, const QString& b)
{
    const QList<qint64> left = versionParts(a);
    const QList<qint64> right = versionParts(b);
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 l = left.value(i, 0);
        const qint64 r = right.value(i, 0);
        if (l != r) return l > r ? 1 : -1;
    }
    return 0;
}

QString SoftwareUpdateManager::fileSize(qint64 bytes)
{
    if (bytes < 1048576) return QString::number(std::max<qint64>(1, bytes / 1024)) + QStringLiteral(" KB");
    return QString::asprintf("%.1f MB", double(bytes) / 1048576.0);
}

std::optional<QUrl> SoftwareUpdateManager::resolveDownloadURL(const QString& downloadPath, const QUrl& base)
{
    const QUrl reference(downloadPath, QUrl::StrictMode);
    if (downloadPath.trimmed().isEmpty() || !reference.isValid()) return std::nullopt;
    const QUrl resolved = base.resolved(reference);
    const QString scheme = resolved.scheme().toLower();
    if (!resolved.isValid() || resolved.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return resolved;
}

// --- life ------------------------------------------------------------------------

SoftwareUpdateManager::SoftwareUpdateManager(Environment environment) : m_env(std::move(environment)) {}

std::shared_ptr<SoftwareUpdateManager> SoftwareUpdateManager::create(Environment environment)
{
    std::shared_ptr<SoftwareUpdateManager> manager(new SoftwareUpdateManager(std::move(environment)));
    std::weak_ptr<SoftwareUpdateManager> weak = manager;
    manager->m_env.view->onCancel = [weak] {
        if (const auto self = weak.lock()) self->cancelDownload();
    };
    return manager;
}

QString SoftwareUpdateManager::currentVersion() const
{
    if (!m_env.bundle) return QStringLiteral("0");
    return m_env.bundle->string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("0"));
}

double SoftwareUpdateManager::nowSeconds() const
{
    return double(m_env.scheduler->now().toMSecsSinceEpoch()) / 1000.0;
}

void SoftwareUpdateManager::alert(const QString& title, const QString& text)
{
    m_env.view->showAlert({title, text}, [](int) {});
}

// --- check -------------------------------------------------------------------------

void SoftwareUpdateManager::checkForUpdates(bool manual)
{
    if (m_isChecking) return;
    if (m_activeUpdate) {
        if (manual) alert(QStringLiteral("正在更新"), QStringLiteral("更新正在下载或安装，请稍等。"));
        return;
    }
    const double now = nowSeconds();
    const double lastCheck = m_env.defaults->doubleValue(lastCheckKey);
    if (!manual && now - lastCheck < checkInterval) return;

    m_isChecking = true;
    HttpRequest request;
    request.url = BackendConfig::endpoint(m_env.baseURL(), QStringLiteral("/v1/app/latest"));
    request.timeoutSeconds = checkTimeout;
    request.setHeader("Cache-Control", "no-cache");

    std::weak_ptr<SoftwareUpdateManager> weak = weak_from_this();
    m_env.transport->send(request, m_env.mainQueue, [weak, manual, now](HttpResult result) {
        const auto self = weak.lock();
        if (!self) return;
        self->m_isChecking = false;
        if (!result.ok()) {
            AppLog::log(QStringLiteral("检查更新失败：") + result.error().description);
            if (manual)
                self->alert(QStringLiteral("检查更新失败"),
                            QStringLiteral("网络请求没有完成：") + result.error().description);
            return;
        }
        const HttpResponse& response = result.value();
        std::optional<AppUpdateInfo> latest;
        if (response.statusCode >= 200 && response.statusCode <= 299) latest = AppUpdateInfo::decode(response.body);
        if (!latest || !latest->isUsable()) {
            AppLog::log(QStringLiteral("检查更新失败：后台没有返回可用的更新信息，状态 ") +
                        QString::number(response.statusCode));
            if (manual) self->alert(QStringLiteral("检查更新失败"), QStringLiteral("后台没有返回可用的更新信息。"));
            return;
        }
        self->m_env.defaults->setDouble(lastCheckKey, now);
        self->handleLatestVersion(*latest, manual);
    });
}

bool SoftwareUpdateManager::shouldPrompt(const QString& version) const
{
    if (m_env.defaults->string(lastPromptedVersionKey).value_or(QString()) != version) return true;
    return nowSeconds() - m_env.defaults->doubleValue(lastPromptedAtKey) >= promptInterval;
}

void SoftwareUpdateManager::handleLatestVersion(const AppUpdateInfo& latest, bool manual)
{
    const QString current = currentVersion();
    const bool newer = compareVersions(latest.version, current) == 1;
    if (!newer) {
        if (manual)
            alert(QStringLiteral("已经是最新版"),
                  QStringLiteral("当前版本 ") + current + QStringLiteral(" 已是最新版本。"));
        return;
    }
    if (!manual && !shouldPrompt(latest.version)) return;

    m_env.defaults->setString(lastPromptedVersionKey, latest.version);
    m_env.defaults->setDouble(lastPromptedAtKey, nowSeconds());
    SoftwareUpdateAlert offer;
    offer.title = QStringLiteral("发现新版本 ") + latest.version;
    offer.text = QStringLiteral("当前版本：") + current + QStringLiteral("\n更新包：") + fileSize(latest.bytes);
    offer.buttons = {QStringLiteral("现在更新"), QStringLiteral("稍后")};
    std::weak_ptr<SoftwareUpdateManager> weak = weak_from_this();
    m_env.view->showAlert(offer, [weak, latest](int button) {
        const auto self = weak.lock();
        if (self && button == 0) self->startDownload(latest);
    });
}

// --- download ------------------------------------------------------------------------

void SoftwareUpdateManager::startDownload(const AppUpdateInfo& info)
{
    // One update at a time, even when two offers were answered.
    if (m_activeUpdate) return;
    const auto url = resolveDownloadURL(info.downloadPath, m_env.baseURL());
    if (!url) {
        alert(QStringLiteral("更新失败"),
              SoftwareUpdateError::of(SoftwareUpdateError::Kind::invalidUpdateInfo).description());
        return;
    }
    m_activeUpdate = info;
    // A cancel only silences the download it cancelled.
    m_downloadCancelled = false;
    m_downloadTimedOut = false;
    const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_downloadSession = session;
    m_env.view->showProgress(QStringLiteral("正在更新柚柚"), QStringLiteral("正在准备版本 ") + info.version,
                             QStringLiteral("正在连接下载服务器…"));

    HttpRequest request;
    request.url = *url;
    request.timeoutSeconds = downloadRequestTimeout;
    QDir().mkpath(m_env.temporaryDirectory);
    const QString downloadFile =
        m_env.temporaryDirectory + QStringLiteral("/YouyouUpdate-download-") + session + QStringLiteral(".zip");

    std::weak_ptr<SoftwareUpdateManager> weak = weak_from_this();
    auto current = [weak, session]() -> std::shared_ptr<SoftwareUpdateManager> {
        auto self = weak.lock();
        return self && self->m_downloadSession == session ? self : nullptr;
    };
    m_downloadTask = m_env.transport->download(
        request, downloadFile, m_env.mainQueue,
        [current](qint64 received, qint64 total) {
            if (const auto self = current()) self->didWriteData(received, total);
        },
        [current, downloadFile](HttpResult result) {
            const auto self = current();
            if (!self) {
                QFile::remove(downloadFile);
                return;
            }
            self->m_downloadDeadline.cancel();
            self->m_downloadTask.reset();
            if (!result.ok()) {
                self->didCompleteWithError(result.error());
            } else if (result.value().statusCode < 200 || result.value().statusCode > 299) {
                self->didCompleteWithError(HttpTransportError::other(QStringLiteral("服务器返回状态 ") +
                                                                     QString::number(result.value().statusCode)));
            } else {
                self->didFinishDownloading(downloadFile);
            }
        });
    // The whole download may take at most this long, however steadily it moves.
    m_downloadDeadline = m_env.scheduler->after(m_env.mainQueue, downloadResourceTimeout, [current] {
        const auto self = current();
        if (!self || !self->m_downloadTask) return;
        self->m_downloadTimedOut = true;
        self->m_downloadTask->cancel();
    });
}

void SoftwareUpdateManager::didWriteData(qint64 received, qint64 expected)
{
    if (expected <= 0) return;
    const qint64 percent = std::clamp<qint64>(received * 100 / expected, 0, 100);
    m_env.view->setProgress(received, expected,
                            QStringLiteral("正在下载更新（") + QString::number(percent) + QStringLiteral("%）"));
}

void SoftwareUpdateManager::didCompleteWithError(const HttpTransportError& error)
{
    if (m_downloadTimedOut) {
        failUpdate(SoftwareUpdateError::downloadFailed(HttpTransportError::timedOut().description));
        return;
    }
    if (m_downloadCancelled || error.kind == HttpTransportError::Kind::cancelled) return;
    AppLog::log(QStringLiteral("更新包下载失败：") + error.description);
    failUpdate(SoftwareUpdateError::downloadFailed(error.description));
}

void SoftwareUpdateManager::cancelDownload()
{
    m_downloadCancelled = true;
    m_downloadDeadline.cancel();
    if (m_downloadTask) m_downloadTask->cancel();
    m_downloadTask.reset();
    m_activeUpdate.reset();
    // Whatever the cancelled download still reports is dropped.
    m_downloadSession.clear();
    m_env.view->closeProgress();
}

void SoftwareUpdateManager::failUpdate(const SoftwareUpdateError& error)
{
    m_env.view->closeProgress();
    m_activeUpdate.reset();
    m_downloadSession.clear();
    alert(QStringLiteral("自动更新失败"), error.description());
}

void SoftwareUpdateManager::didFinishDownloading(const QString& downloadedFile)
{
    const AppUpdateInfo info = *m_activeUpdate;
    const QString workRoot = m_env.temporaryDirectory + QStringLiteral("/YouyouUpdate-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString zipPath = workRoot + QStringLiteral("/update.zip");
    if (!QDir().mkpath(workRoot) || !QFile::rename(downloadedFile, zipPath)) {
        QFile::remove(downloadedFile);
        QDir(workRoot).removeRecursively();
        failUpdate(SoftwareUpdateError::installPreparationFailed(QStringLiteral("无法保存下载的更新包")));
        return;
    }

    Expectation expectation;
    expectation.info = info;
    expectation.bundleIdentifier = m_env.bundle ? m_env.bundle->bundleIdentifier() : std::nullopt;
    expectation.currentVersion = currentVersion();
    if (m_env.bundle && m_env.bundle->hasBundle())
        expectation.publicKeyPath = m_env.bundle->bundlePath() + QLatin1Char('/') + BundleManifest::publicKeyFile;

    std::weak_ptr<SoftwareUpdateManager> weak = weak_from_this();
    const QString session = m_downloadSession;
    m_env.workQueue->post([weak, session, zipPath, workRoot, expectation, mainQueue = m_env.mainQueue,
                           extractor = m_env.extractor, verifier = m_env.signatureVerifier] {
        auto result = prepareInstall(zipPath, workRoot, expectation, *extractor, *verifier);
        mainQueue->post([weak, session, result = std::move(result), workRoot] {
            const auto self = weak.lock();
            if (!self || self->m_downloadSession != session || session.isEmpty()) {
                // Cancelled while it was being checked.
                QDir(workRoot).removeRecursively();
                return;
            }
            self->finishPreparation(result, workRoot);
        });
    });
}

// --- verification ------------------------------------------------------------------------

Result<QString, SoftwareUpdateError>
SoftwareUpdateManager::prepareInstall(const QString& zipPath, const QString& workRoot, const Expectation& expectation,
                                      ArchiveExtractor& extractor, BundleSignatureVerifier& verifier)
{
    using R = Result<QString, SoftwareUpdateError>;
    using Kind = SoftwareUpdateError::Kind;

    if (QFileInfo(zipPath).size() != expectation.info.bytes)
        return R::failure(SoftwareUpdateError::of(Kind::sizeMismatch));

    QFile archive(zipPath);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!archive.open(QIODevice::ReadOnly) || !hash.addData(&archive))
        return R::failure(SoftwareUpdateError::of(Kind::checksumMismatch));
    archive.close();
    if (QString::fromLatin1(hash.result().toHex()) != expectation.info.sha256.toLower())
        return R::failure(SoftwareUpdateError::of(Kind::checksumMismatch));

    const QString extracted = workRoot + QStringLiteral("/extracted");
    if (!QDir().mkpath(extracted))
        return R::failure(SoftwareUpdateError::unzipFailed(QStringLiteral("无法创建解压目录")));
    if (const auto unpacked = extractor.extract(zipPath, extracted); !unpacked) {
        const QString detail = unpacked.error().trimmed();
        return R::failure(SoftwareUpdateError::unzipFailed(detail.isEmpty() ? QStringLiteral("退出码 1") : detail));
    }

    const QStringList apps = QDir(extracted).entryList(
        {QStringLiteral("*.app")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    if (apps.isEmpty()) return R::failure(SoftwareUpdateError::of(Kind::appNotFound));
    const QString newApp = extracted + QLatin1Char('/') + apps.first();
    // The bundle itself must be a folder of the archive, not a link to one.
    if (const QFileInfo app(newApp); app.isSymLink() || !app.isDir())
        return R::failure(SoftwareUpdateError::of(Kind::invalidBundle));

    const FileBundleInfo candidate(newApp);
    const auto identifier = candidate.bundleIdentifier();
    const auto version = candidate.string(QStringLiteral("CFBundleShortVersionString"));
    if (!identifier || !expectation.bundleIdentifier || *identifier != *expectation.bundleIdentifier || !version ||
        compareVersions(*version, expectation.currentVersion) != 1)
        return R::failure(SoftwareUpdateError::of(Kind::invalidBundle));

    if (const auto signature = verifier.verify(newApp, expectation.publicKeyPath); !signature)
        return R::failure(SoftwareUpdateError::signatureInvalid(signature.error()));
    return R::success(newApp);
}

void SoftwareUpdateManager::finishPreparation(const Result<QString, SoftwareUpdateError>& result,
                                              const QString& workRoot)
{
    if (!result.ok()) {
        AppLog::log(QStringLiteral("自动更新失败：") + result.error().description());
        QDir(workRoot).removeRecursively();
        failUpdate(result.error());
        return;
    }
    m_env.view->setStatus(QStringLiteral("安装包校验通过，正在重启并安装…"), false);
    std::weak_ptr<SoftwareUpdateManager> weak = weak_from_this();
    const QString session = m_downloadSession;
    const QString newApp = result.value();
    m_env.scheduler->after(m_env.mainQueue, installDelay, [weak, session, newApp, workRoot] {
        const auto self = weak.lock();
        if (!self || self->m_downloadSession != session) return;
        if (const auto launched = self->launchInstaller(newApp, workRoot); !launched) {
            AppLog::log(QStringLiteral("自动更新失败：") + launched.error().description());
            QDir(workRoot).removeRecursively();
            self->failUpdate(launched.error());
            return;
        }
        self->m_env.view->closeProgress();
        if (self->m_env.terminate) self->m_env.terminate();
    });
}

// --- installation -----------------------------------------------------------------------------

Result<Unit, SoftwareUpdateError> SoftwareUpdateManager::launchInstaller(const QString& newApp, const QString& workRoot)
{
    using R = Result<Unit, SoftwareUpdateError>;
    using Kind = SoftwareUpdateError::Kind;

    const QString target = m_env.bundle && m_env.bundle->hasBundle()
                               ? QDir::cleanPath(QFileInfo(m_env.bundle->bundlePath()).absoluteFilePath())
                               : QString();
    if (target.isEmpty()) return R::failure(SoftwareUpdateError::of(Kind::appLocationNotWritable));
    if (target.contains(QLatin1String("/AppTranslocation/")))
        return R::failure(SoftwareUpdateError::of(Kind::translocatedApp));
    if (!QFileInfo(QFileInfo(target).absolutePath()).isWritable())
        return R::failure(SoftwareUpdateError::of(Kind::appLocationNotWritable));

    const QString scriptPath = workRoot + QStringLiteral("/install-update.sh");
    QSaveFile script(scriptPath);
    const QByteArray text = installerScript().toUtf8();
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size() || !script.commit())
        return R::failure(SoftwareUpdateError::installPreparationFailed(script.errorString()));
    if (!QFile::setPermissions(scriptPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther))
        return R::failure(SoftwareUpdateError::installPreparationFailed(QStringLiteral("无法设置安装脚本权限")));

    const auto started = m_env.launcher->startDetached(
        QStringLiteral("/usr/bin/nohup"),
        {QStringLiteral("/bin/sh"), scriptPath, QString::number(m_env.processId), target, newApp, workRoot});
    if (!started) return R::failure(SoftwareUpdateError::installPreparationFailed(started.error()));
    return R::success({});
}

QString SoftwareUpdateManager::installerScript()
{
    return QStringLiteral(R"SH(#!/bin/sh
# Replaces the application bundle once the running program has quit.
# Arguments: pid target replacement work_dir
# The new bundle is copied beside the target and then renamed into place, so
# a kill at any moment leaves a whole bundle at the target or in the backup;
# the program's next start clears what an interrupted run left behind.
set -u
pid=$1
target=$2
replacement=$3
work_dir=$4
backup="$target.update-backup"
staging="$target.update-new"
trap 'rm -rf "$work_dir"' EXIT

start_app() {
    if [ -x "$target/bin/voxbee" ]; then
        nohup "$target/bin/voxbee" >/dev/null 2>&1 &
    fi
}

# Tests stop the script at a named step, to kill it there.
checkpoint() {
    if [ "${VOXBEE_INSTALLER_PAUSE_AT:-}" = "$1" ]; then
        echo "$1" > "${VOXBEE_INSTALLER_PAUSE_NOTE:-/dev/null}"
        while :; do sleep 1; done
    fi
}

# A process that has ended but was not yet reaped by its parent counts as gone.
running() {
    kill -0 "$1" 2>/dev/null || return 1
    if [ -r "/proc/$1/stat" ]; then
        case $(cut -d ')' -f 2- "/proc/$1/stat" 2>/dev/null) in
        " Z"*) return 1 ;;
        esac
    fi
    return 0
}

while running "$pid"; do
    sleep 0.2 2>/dev/null || sleep 1
done

rm -rf "$staging"
if ! cp -R -p "$replacement" "$staging"; then
    rm -rf "$staging"
    start_app
    exit 1
fi
checkpoint staged

rm -rf "$backup"
if ! mv "$target" "$backup"; then
    rm -rf "$staging"
    start_app
    exit 1
fi
checkpoint moved-aside

if ! mv "$staging" "$target"; then
    rm -rf "$staging"
    mv "$backup" "$target"
    start_app
    exit 1
fi
checkpoint installed

rm -rf "$backup"
start_app
)SH");
}

namespace {

// Removes a folder, or only the link when the path is one.
bool removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir())) return QFile::remove(path);
    return !info.exists() || QDir(path).removeRecursively();
}

} // namespace

SoftwareUpdateManager::InstallRecovery
SoftwareUpdateManager::recoverInterruptedInstall(const QString& target, BundleSignatureVerifier& verifier)
{
    InstallRecovery recovery;
    const QString staging = target + stagingSuffix;
    const QString backup = target + backupSuffix;

    if (QFileInfo(staging).exists() || QFileInfo(staging).isSymLink()) {
        recovery.removedStaging = removeTree(staging);
        AppLog::log(recovery.removedStaging ? QStringLiteral("已删除上次没有装完的更新：") + staging
                                            : QStringLiteral("无法删除上次没有装完的更新：") + staging);
    }
    if (!QFileInfo(backup).exists() && !QFileInfo(backup).isSymLink()) return recovery;

    // The new bundle stays only when every file of it is there and signed;
    // the key of the bundle it replaced is the trusted one while it is there.
    const QString backupKey = backup + QLatin1Char('/') + BundleManifest::publicKeyFile;
    const QString key =
        QFileInfo(backupKey).isFile() ? backupKey : target + QLatin1Char('/') + BundleManifest::publicKeyFile;
    const QFileInfo installed(target);
    if (installed.isDir() && !installed.isSymLink() && verifier.verify(target, key).ok()) {
        if (removeTree(backup)) {
            recovery.backup = InstallRecovery::Backup::removed;
            AppLog::log(QStringLiteral("上次更新已装好，已删除旧版本的备份：") + backup);
        } else {
            recovery.backup = InstallRecovery::Backup::failed;
            AppLog::log(QStringLiteral("无法删除旧版本的备份：") + backup);
        }
        return recovery;
    }
    if (removeTree(target) && QDir().rename(backup, target)) {
        recovery.backup = InstallRecovery::Backup::restored;
        AppLog::log(QStringLiteral("上次更新没有装完，已恢复原来的 App：") + target);
    } else {
        recovery.backup = InstallRecovery::Backup::failed;
        AppLog::log(QStringLiteral("上次更新没有装完，恢复原来的 App 失败：") + backup);
    }
    return recovery;
}
