#pragma once

#include "platform/ArchiveExtractor.h"
#include "platform/BundleInfo.h"
#include "platform/BundleSignatureVerifier.h"
#include "platform/HttpTransport.h"
#include "platform/ProcessLauncher.h"
#include "platform/Result.h"
#include "platform/Scheduler.h"
#include "platform/Settings.h"
#include "update/AppUpdateInfo.h"
#include "update/SoftwareUpdateError.h"
#include "update/SoftwareUpdateView.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Finds a newer version on the backend, offers it, downloads and verifies
// the archive and hands the replacement of the bundle to an installer
// script that runs once the program has quit. Main thread only; the
// verification runs on a work queue and reports back to the main queue.
class SoftwareUpdateManager : public std::enable_shared_from_this<SoftwareUpdateManager> {
public:
    static inline const QString lastCheckKey = QStringLiteral("softwareUpdate.lastCheck");
    static inline const QString lastPromptedVersionKey = QStringLiteral("softwareUpdate.lastPromptedVersion");
    static inline const QString lastPromptedAtKey = QStringLiteral("softwareUpdate.lastPromptedAt");

    static constexpr double checkInterval = 21600;
    static constexpr double promptInterval = 86400;
    static constexpr double checkTimeout = 12;
    static constexpr double downloadRequestTimeout = 20;
    static constexpr double downloadResourceTimeout = 180;
    static constexpr double installDelay = 0.8;

    struct Environment {
        std::shared_ptr<HttpTransport> transport;
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<Queue> workQueue; // the verification
        std::shared_ptr<Settings> defaults;
        std::shared_ptr<SoftwareUpdateView> view;
        std::shared_ptr<ArchiveExtractor> extractor;
        std::shared_ptr<BundleSignatureVerifier> signatureVerifier;
        std::shared_ptr<ProcessLauncher> launcher;
        std::function<QUrl()> baseURL;
        // The running program's bundle.
        std::shared_ptr<const BundleInfo> bundle;
        // Where work folders are made.
        QString temporaryDirectory;
        qint64 processId = 0;
        // Ends the program so that the installer can replace it.
        std::function<void()> terminate;
    };

    static std::shared_ptr<SoftwareUpdateManager> create(Environment environment);

    void checkForUpdates(bool manual);
    void cancelDownload();
    QString currentVersion() const;

    bool isChecking() const { return m_isChecking; }
    const std::optional<AppUpdateInfo>& activeUpdate() const { return m_activeUpdate; }
    bool downloadCancelled() const { return m_downloadCancelled; }

    // --- pure rules ---
    // 1 when a is newer than b, -1 when older, 0 when equal.
    static int compareVersions(const QString& a, const QString& b);
    static QList<qint64> versionParts(const QString& version);
    static QString fileSize(qint64 bytes);
    // The download URL: absolute, or resolved against the backend; http(s) only.
    static std::optional<QUrl> resolveDownloadURL(const QString& downloadPath, const QUrl& base);

    // What the verification needs besides the archive.
    struct Expectation {
        AppUpdateInfo info;
        std::optional<QString> bundleIdentifier; // of the running bundle
        QString currentVersion;
        QString publicKeyPath; // the running bundle's update key
    };
    // Checks the archive and unpacks it in `workRoot`/"extracted": size,
    // SHA-256, extraction, the bundle, its identity and version, its
    // signature. The new bundle's path, or why it must not be installed.
    static Result<QString, SoftwareUpdateError> prepareInstall(const QString& zipPath, const QString& workRoot,
                                                               const Expectation& expectation,
                                                               ArchiveExtractor& extractor,
                                                               BundleSignatureVerifier& verifier);
    // The POSIX sh installer: pid, target, replacement, work folder. It
    // copies the new bundle to target + stagingSuffix, moves the target to
    // target + backupSuffix, renames the copy into place, then drops the backup.
    static QString installerScript();
    static inline const QString stagingSuffix = QStringLiteral(".update-new");
    static inline const QString backupSuffix = QStringLiteral(".update-backup");

    // What an installer killed half-way left beside `target`.
    struct InstallRecovery {
        enum class Backup { none, restored, removed, failed };
        bool removedStaging = false;
        Backup backup = Backup::none;
    };
    // Run at launch, before anything reads the bundle: drops an unfinished
    // copy, and either restores the backup (the bundle at `target` is
    // missing, incomplete or unsigned) or removes it (the new bundle is whole
    // and its signature holds). Each step is logged.
    static InstallRecovery recoverInterruptedInstall(const QString& target, BundleSignatureVerifier& verifier);

private:
    explicit SoftwareUpdateManager(Environment environment);

    void handleLatestVersion(const AppUpdateInfo& latest, bool manual);
    bool shouldPrompt(const QString& version) const;
    void startDownload(const AppUpdateInfo& info);
    void didWriteData(qint64 received, qint64 expected);
    void didFinishDownloading(const QString& downloadedFile);
    void didCompleteWithError(const HttpTransportError& error);
    void finishPreparation(const Result<QString, SoftwareUpdateError>& result, const QString& workRoot);
    Result<Unit, SoftwareUpdateError> launchInstaller(const QString& newApp, const QString& workRoot);
    void failUpdate(const SoftwareUpdateError& error);
    void alert(const QString& title, const QString& text);
    double nowSeconds() const;

    Environment m_env;
    bool m_isChecking = false;
    std::optional<AppUpdateInfo> m_activeUpdate;
    std::shared_ptr<HttpTask> m_downloadTask;
    bool m_downloadCancelled = false;
    bool m_downloadTimedOut = false;
    // Stamps one download; late results of an older one are dropped.
    QString m_downloadSession;
    Cancelable m_downloadDeadline;
};
