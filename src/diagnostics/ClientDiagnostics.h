#pragma once

#include "core/DiagnosticsRecorder.h"
#include "diagnostics/ClientDiagnosticEvent.h"
#include "platform/HttpTransport.h"
#include "platform/Scheduler.h"
#include "platform/Settings.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class BundleInfo;

// Reports the program's own failures to the backend: events are queued in a
// file and uploaded in batches; a run-state marker written while the program
// runs tells the next launch how the previous run ended (crash, kill,
// uncaught exception), and that launch reports it.
class ClientDiagnostics : public DiagnosticsRecorder, public std::enable_shared_from_this<ClientDiagnostics> {
public:
    static inline const QString installIdKey = QStringLiteral("clientDiagnostics.installId");
    static inline const QString lastActionKey = QStringLiteral("clientDiagnostics.lastAction");
    static inline const QString recognizerKey = QStringLiteral("clientDiagnostics.recognizer");

    static inline const QString pendingFileName = QStringLiteral("diagnostics-pending.json");
    static inline const QString markerFileName = QStringLiteral("diagnostics-run-state");
    static inline const QString uncaughtFileName = QStringLiteral("diagnostics-uncaught.json");

    static constexpr int maximumPendingEvents = 100;
    static constexpr int batchSize = 20;
    static constexpr double retryDelaySeconds = 5;
    static constexpr double uploadTimeoutSeconds = 8;

    // What the recorder needs from the rest of the program.
    struct Environment {
        std::shared_ptr<HttpTransport> transport;
        std::shared_ptr<Scheduler> scheduler;
        // Upload completions and the retries run here.
        std::shared_ptr<Queue> queue;
        std::function<QUrl()> baseURL;
        // The signed-in session's token; nothing uploads anonymously.
        std::function<std::optional<QString>()> sessionToken;
        // The machine's model name ("unknown" when it cannot be read).
        // The machine's model name; "unknown" when not given.
        std::function<QString()> machineModel;
        QString osVersion;
        QString appVersion = QStringLiteral("dev");
        QString buildVersion = QStringLiteral("dev");

        // The two version keys of a bundle, "dev" for each that is missing.
        void takeVersions(const BundleInfo& bundle);
    };

    // The folder is created when missing; the pending queue is read from it.
    static std::shared_ptr<ClientDiagnostics> create(QString directory, std::shared_ptr<Settings> defaults,
                                                     bool uploadsEnabled, Environment environment);
    ~ClientDiagnostics() override;

    // The instance of the running program, installed at launch. The
    // uncaught-exception handler reports to it; nothing before it is set.
    static std::shared_ptr<ClientDiagnostics> shared();
    static void setShared(std::shared_ptr<ClientDiagnostics> instance);

    // Turns what the previous run's marker and exception file say into events.
    void recoverPreviousRun();
    // The launch step: recovery, the marker "running", the crash handlers
    // (fatal signals and std::terminate), then an upload of what is queued.
    void startMonitoring();
    // Gives the crash signals and std::terminate back and closes the marker;
    // for the self-test and tests that run several "launches" in one process.
    static void stopMonitoring();

    void record(const QString& kind, const QString& message, const QMap<QString, QString>& details = {}) override;
    void noteLastAction(const QString& action) override;
    void noteRecognizer(const QString& recognizer) override;

    // Uploads the oldest batch unless one is in flight or uploads are off.
    void flushPending();
    void markCleanExit();

    // An exception nobody caught: kept in a file for the next launch and
    // queued. The app's entry calls this for exceptions escaping the event
    // loop; the terminate handler calls it for everything else.
    void captureUncaughtException(const std::exception& exception);
    void captureUncaughtException(const QString& name, const QString& reason, const QStringList& stackSymbols);

    QString installIdentifier() const;
    ClientDiagnosticEvent makeEvent(const QString& kind, const QString& message,
                                    const QMap<QString, QString>& details) const;
    void enqueueWithoutUpload(const ClientDiagnosticEvent& event);

    QList<ClientDiagnosticEvent> pendingEvents() const;
    bool uploadInProgress() const;
    QString directory() const { return m_directory; }
    QString pendingEventsPath() const { return m_directory + QLatin1Char('/') + pendingFileName; }
    QString crashMarkerPath() const { return m_directory + QLatin1Char('/') + markerFileName; }
    QString uncaughtEventPath() const { return m_directory + QLatin1Char('/') + uncaughtFileName; }

    // --- pure rules ---
    // The first `count` user-perceived characters of `text`.
    static QString prefixCharacters(const QString& text, int count);
    // At most 40 entries, keys cut to 80 (empty keys dropped), values to 2000.
    static QMap<QString, QString> limitedDetails(const QMap<QString, QString>& details);
    // The event message for a crash signal named like "SIGSEGV".
    static QString signalMessage(const QString& signalName);
    // What follows "signal:" in the marker: a signal's name, or the number
    // older versions wrote. The name is empty for a signal not known here;
    // the number is the one reported with the event.
    struct MarkedSignal {
        QString name;
        int number = 0;
    };
    static MarkedSignal markedSignal(const QString& markerValue);

private:
    ClientDiagnostics(QString directory, std::shared_ptr<Settings> defaults, bool uploadsEnabled,
                      Environment environment);
    void loadPending();
    void writePendingLocked() const;
    void finishUpload(const QStringList& acceptedEventIDs);
    HttpRequest uploadRequest(const QList<ClientDiagnosticEvent>& batch) const;
    static void writeMarker(const QByteArray& text);

    QString m_directory;
    std::shared_ptr<Settings> m_defaults;
    bool m_uploadsEnabled;
    Environment m_env;

    mutable std::mutex m_lock;
    QList<ClientDiagnosticEvent> m_pendingEventsStorage;
    bool m_uploadInProgress = false;
};
