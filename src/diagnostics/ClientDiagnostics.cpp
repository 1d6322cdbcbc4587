#include "diagnostics/ClientDiagnostics.h"

#include "backend/BackendConfig.h"
#include "diagnostics/ClientDiagnosticsUploadResponse.h"
#include "platform/BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <typeinfo>
#include <unistd.h>

namespace {

// --- process-wide state of the crash path -----------------------------------
// The signal handler may only touch these and the descriptor.
std::atomic<int> crashMarkerFileDescriptor{-1};
std::atomic<bool> crashMarkerAlreadyWritten{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr int kCrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
struct sigaction previousActions[std::size(kCrashSignals)];
bool handlersInstalled = false;
std::terminate_handler previousTerminate = nullptr;

// A stack of its own, so that a stack overflow still reaches the handler.
alignas(16) char alternateStack[64 * 1024];

void writeAll(int fd, const char* text, size_t length)
{
    // Nothing here may allocate or lock: plain system calls on a descriptor
    // opened at launch, with texts fixed at compile time.
    if (::lseek(fd, 0, SEEK_SET) < 0) return;
    if (::ftruncate(fd, 0) != 0) return;
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= size_t(written);
    }
}

extern "C" void clientDiagnosticsSignalHandler(int signal)
{
    if (!crashMarkerAlreadyWritten.exchange(true)) {
        const int fd = crashMarkerFileDescriptor.load();
        if (fd >= 0) {
            // The marker names the signal: numbers differ between platforms
            // (SIGBUS is 7 here and 10 elsewhere), names do not.
            switch (signal) {
#define VOXBEE_MARKER(name)                                                                                            \
    case name:                                                                                                         \
        writeAll(fd, "signal:" #name "\n", sizeof("signal:" #name "\n") - 1);                                          \
        break;
                VOXBEE_MARKER(SIGILL)
                VOXBEE_MARKER(SIGTRAP)
                VOXBEE_MARKER(SIGABRT)
                VOXBEE_MARKER(SIGFPE)
                VOXBEE_MARKER(SIGBUS)
                VOXBEE_MARKER(SIGSEGV)
#undef VOXBEE_MARKER
            default:
                writeAll(fd, "signal:0\n", 9);
                break;
            }
        }
    }
    ::_exit(128 + signal);
}

// The crash signals a marker can name, with the number older versions wrote
// for each (counted as on the platform those marker texts come from).
struct CrashSignal {
    const char* name;
    int number;       // on this platform
    int markerNumber; // in "signal:<number>" markers of older versions
    const char* message;
};
constexpr CrashSignal kCrashSignalTable[] = {
    {"SIGILL", SIGILL, 4, "进程收到 SIGILL，执行了无效指令。"},
    {"SIGTRAP", SIGTRAP, 5, "进程收到 SIGTRAP，调试陷阱或异常指令触发。"},
    {"SIGABRT", SIGABRT, 6, "进程收到 SIGABRT，常见原因是未捕获异常、断言失败或系统组件强制终止。"},
    {"SIGFPE", SIGFPE, 8, "进程收到 SIGFPE，发生了算术异常。"},
    {"SIGBUS", SIGBUS, 10, "进程收到 SIGBUS，内存访问或底层资源异常。"},
    {"SIGSEGV", SIGSEGV, 11, "进程收到 SIGSEGV，发生了非法内存访问。"},
};

QString demangled(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromUtf8(status == 0 && readable ? readable : name);
    std::free(readable);
    return result;
}

QStringList currentStackSymbols()
{
    void* frames[80];
    const int count = ::backtrace(frames, int(std::size(frames)));
    QStringList symbols;
    if (char** names = ::backtrace_symbols(frames, count)) {
        for (int i = 0; i < count; ++i)
            symbols.append(QString::fromLocal8Bit(names[i]));
        std::free(names);
    }
    return symbols;
}

[[noreturn]] void terminateHandler()
{
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        if (const std::exception_ptr current = std::current_exception()) {
            if (const auto diagnostics = ClientDiagnostics::shared()) {
                try {
                    std::rethrow_exception(current);
                } catch (const std::exception& exception) {
                    diagnostics->captureUncaughtException(exception);
                } catch (...) {
                    const std::type_info* type = abi::__cxa_current_exception_type();
                    diagnostics->captureUncaughtException(type ? demangled(type->name()) : QStringLiteral("unknown"),
                                                          QString(), currentStackSymbols());
                }
            }
        }
    }
    // The exception marker is written, so the SIGABRT that follows leaves it.
    std::abort();
}

std::mutex sharedMutex;
std::shared_ptr<ClientDiagnostics> sharedInstance;

bool writeAtomically(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// --- environment -------------------------------------------------------------

void ClientDiagnostics::Environment::takeVersions(const BundleInfo& bundle)
{
    appVersion = bundle.string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("dev"));
    buildVersion = bundle.string(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("dev"));
}

// --- life ----------------------------------------------------------------------

ClientDiagnostics::ClientDiagnostics(QString directory, std::shared_ptr<Settings> defaults, bool uploadsEnabled,
                                     Environment environment)
    : m_directory(std::move(directory)), m_defaults(std::move(defaults)), m_uploadsEnabled(uploadsEnabled),
      m_env(std::move(environment))
{
}

std::shared_ptr<ClientDiagnostics> ClientDiagnostics::create(QString directory, std::shared_ptr<Settings> defaults,
                                                             bool uploadsEnabled, Environment environment)
{
    std::shared_ptr<ClientDiagnostics> diagnostics(
        new ClientDiagnostics(std::move(directory), std::move(defaults), uploadsEnabled, std::move(environment)));
    QDir().mkpath(diagnostics->m_directory);
    diagnostics->loadPending();
    return diagnostics;
}

ClientDiagnostics::~ClientDiagnostics() = default;

std::shared_ptr<ClientDiagnostics> ClientDiagnostics::shared()
{
    std::lock_guard lock(sharedMutex);
    return sharedInstance;
}

void ClientDiagnostics::setShared(std::shared_ptr<ClientDiagnostics> instance)
{
    std::lock_guard lock(sharedMutex);
    sharedInstance = std::move(instance);
}

// --- notes -----------------------------------------------------------------------

void ClientDiagnostics::noteLastAction(const QString& action)
{
    m_defaults->setString(lastActionKey, prefixCharacters(action, 500));
}

void ClientDiagnostics::noteRecognizer(const QString& recognizer)
{
    m_defaults->setString(recognizerKey, prefixCharacters(recognizer, 120));
}

QString ClientDiagnostics::installIdentifier() const
{
    const QString stored = m_defaults->string(installIdKey).value_or(QString());
    if (!stored.isEmpty()) return stored;
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    m_defaults->setString(installIdKey, created);
    return created;
}

// --- events ----------------------------------------------------------------------

QString ClientDiagnostics::prefixCharacters(const QString& text, int count)
{
    if (text.size() <= count) return text; // never more characters than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    while (taken < count) {
        if (finder.toNextBoundary() < 0) return text;
        ++taken;
    }
    return text.left(finder.position());
}

QMap<QString, QString> ClientDiagnostics::limitedDetails(const QMap<QString, QString>& details)
{
    QMap<QString, QString> limited;
    int taken = 0;
    for (auto it = details.constBegin(); it != details.constEnd() && taken < 40; ++it, ++taken) {
        const QString key = prefixCharacters(it.key(), 80);
        if (key.isEmpty()) continue;
        limited.insert(key, prefixCharacters(it.value(), 2000));
    }
    return limited;
}

ClientDiagnosticEvent ClientDiagnostics::makeEvent(const QString& kind, const QString& message,
                                                   const QMap<QString, QString>& details) const
{
    ClientDiagnosticEvent event;
    event.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    event.installId = installIdentifier();
    event.kind = prefixCharacters(kind, 80);
    event.appVersion = m_env.appVersion;
    event.buildVersion = m_env.buildVersion;
    event.osVersion = m_env.osVersion;
    event.macModel = m_env.machineModel ? m_env.machineModel() : QStringLiteral("unknown");
    event.lastAction = m_defaults->string(lastActionKey).value_or(QString());
    event.recognizer = m_defaults->string(recognizerKey).value_or(QString());
    const QString trimmed = message.trimmed();
    event.message = prefixCharacters(trimmed.isEmpty() ? QStringLiteral("未提供原因") : trimmed, 4000);
    event.details = limitedDetails(details);
    const QDateTime now = m_env.scheduler ? m_env.scheduler->now() : QDateTime::currentDateTime();
    event.occurredAt = now.toUTC().toString(Qt::ISODate);
    return event;
}

// --- the queue --------------------------------------------------------------------

void ClientDiagnostics::loadPending()
{
    QFile file(pendingEventsPath());
    QList<ClientDiagnosticEvent> events;
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        // A file that is not an array is an empty queue; one damaged event
        // costs only itself, the others are still worth reporting.
        for (const QJsonValue& value : document.array()) {
            if (auto event = ClientDiagnosticEvent::fromJson(value)) events.append(std::move(*event));
        }
    }
    std::lock_guard lock(m_lock);
    m_pendingEventsStorage = std::move(events);
}

void ClientDiagnostics::writePendingLocked() const
{
    QJsonArray array;
    for (const ClientDiagnosticEvent& event : m_pendingEventsStorage)
        array.append(event.toJson());
    writeAtomically(pendingEventsPath(), QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void ClientDiagnostics::enqueueWithoutUpload(const ClientDiagnosticEvent& event)
{
    std::lock_guard lock(m_lock);
    m_pendingEventsStorage.append(event);
    if (m_pendingEventsStorage.size() > maximumPendingEvents)
        m_pendingEventsStorage.remove(0, m_pendingEventsStorage.size() - maximumPendingEvents);
    writePendingLocked();
}

QList<ClientDiagnosticEvent> ClientDiagnostics::pendingEvents() const
{
    std::lock_guard lock(m_lock);
    return m_pendingEventsStorage;
}

bool ClientDiagnostics::uploadInProgress() const
{
    std::lock_guard lock(m_lock);
    return m_uploadInProgress;
}

void ClientDiagnostics::record(const QString& kind, const QString& message, const QMap<QString, QString>& details)
{
    enqueueWithoutUpload(makeEvent(kind, message, details));
    flushPending();
}

// --- upload ------------------------------------------------------------------------

HttpRequest ClientDiagnostics::uploadRequest(const QList<ClientDiagnosticEvent>& batch) const
{
    QJsonArray events;
    for (const ClientDiagnosticEvent& event : batch)
        events.append(event.toJson());

    HttpRequest request;
    request.method = "POST";
    request.url = BackendConfig::endpoint(m_env.baseURL(), QStringLiteral("/v1/diagnostics/client-events"));
    request.timeoutSeconds = uploadTimeoutSeconds;
    request.setHeader("Content-Type", "application/json");
    // Over clear text to another machine the batch goes anonymously.
    if (m_env.sessionToken && BackendConfig::protectsSecrets(request.url)) {
        if (const auto token = m_env.sessionToken(); token && !token->isEmpty())
            request.setHeader("Authorization", "Bearer " + token->toUtf8());
    }
    request.body = compact(QJsonObject{{QStringLiteral("events"), events}});
    return request;
}

void ClientDiagnostics::flushPending()
{
    if (!m_uploadsEnabled || !m_env.transport) return;
    QList<ClientDiagnosticEvent> batch;
    {
        std::lock_guard lock(m_lock);
        if (m_uploadInProgress || m_pendingEventsStorage.isEmpty()) return;
        batch = m_pendingEventsStorage.mid(0, batchSize);
        m_uploadInProgress = true;
    }
    std::weak_ptr<ClientDiagnostics> weak = weak_from_this();
    m_env.transport->send(uploadRequest(batch), m_env.queue, [weak](HttpResult result) {
        const auto self = weak.lock();
        if (!self) return;
        QStringList accepted;
        if (result.ok() && result.value().statusCode >= 200 && result.value().statusCode <= 299) {
            if (const auto response = ClientDiagnosticsUploadResponse::decode(result.value().body))
                accepted = response->eventIds;
        }
        self->finishUpload(accepted);
    });
}

void ClientDiagnostics::finishUpload(const QStringList& acceptedEventIDs)
{
    qsizetype remaining = 0;
    {
        std::lock_guard lock(m_lock);
        if (!acceptedEventIDs.isEmpty()) {
            const QSet<QString> accepted(acceptedEventIDs.begin(), acceptedEventIDs.end());
            m_pendingEventsStorage.removeIf(
                [&](const ClientDiagnosticEvent& event) { return accepted.contains(event.eventId); });
            writePendingLocked();
        }
        m_uploadInProgress = false;
        remaining = m_pendingEventsStorage.size();
    }
    if (remaining == 0 || !m_env.scheduler) return;
    std::weak_ptr<ClientDiagnostics> weak = weak_from_this();
    m_env.scheduler->after(m_env.queue, retryDelaySeconds, [weak] {
        if (const auto self = weak.lock()) self->flushPending();
    });
}

// --- the run-state marker -------------------------------------------------------------

void ClientDiagnostics::writeMarker(const QByteArray& text)
{
    const int fd = crashMarkerFileDescriptor.load();
    if (fd >= 0) writeAll(fd, text.constData(), size_t(text.size()));
}

QString ClientDiagnostics::signalMessage(const QString& signalName)
{
    for (const CrashSignal& known : kCrashSignalTable) {
        if (signalName == QLatin1String(known.name)) return QString::fromUtf8(known.message);
    }
    return QStringLiteral("进程收到未知崩溃信号。");
}

ClientDiagnostics::MarkedSignal ClientDiagnostics::markedSignal(const QString& markerValue)
{
    const QString value = markerValue.trimmed();
    for (const CrashSignal& known : kCrashSignalTable) {
        if (value == QLatin1String(known.name)) return {QString::fromLatin1(known.name), known.number};
    }
    // The numeric form of older versions; an unreadable number is an unknown signal.
    const int number = value.toInt();
    for (const CrashSignal& known : kCrashSignalTable) {
        if (number == known.markerNumber) return {QString::fromLatin1(known.name), number};
    }
    return {QString(), number};
}

void ClientDiagnostics::recoverPreviousRun()
{
    const QMap<QString, QString> nextLaunch{{QStringLiteral("recovery"), QStringLiteral("next_launch")}};

    bool recoveredUncaught = false;
    if (QFile file(uncaughtEventPath()); file.exists()) {
        if (file.open(QIODevice::ReadOnly)) {
            if (const auto event = ClientDiagnosticEvent::fromJson(QJsonDocument::fromJson(file.readAll()).object())) {
                // The dying run usually managed to queue it as well; one copy is enough.
                bool alreadyQueued = false;
                {
                    std::lock_guard lock(m_lock);
                    for (const ClientDiagnosticEvent& queued : std::as_const(m_pendingEventsStorage))
                        alreadyQueued = alreadyQueued || queued.eventId == event->eventId;
                }
                if (!alreadyQueued) enqueueWithoutUpload(*event);
                recoveredUncaught = true;
            }
            file.close();
        }
        file.remove();
    }

    QString marker;
    if (QFile file(crashMarkerPath()); file.open(QIODevice::ReadOnly))
        marker = QString::fromUtf8(file.readAll()).trimmed();

    if (marker == QLatin1String("running")) {
        enqueueWithoutUpload(makeEvent(QStringLiteral("abnormal_exit"),
                                       QStringLiteral("上次运行没有正常退出，可能是闪退、强制退出或系统意外终止。"),
                                       nextLaunch));
    } else if (marker.startsWith(QLatin1String("signal:"))) {
        if (!recoveredUncaught) {
            const MarkedSignal signal = markedSignal(marker.mid(7));
            QMap<QString, QString> details = nextLaunch;
            details.insert(QStringLiteral("signal"), QString::number(signal.number));
            enqueueWithoutUpload(makeEvent(QStringLiteral("signal"), signalMessage(signal.name), details));
        }
    } else if (marker == QLatin1String("uncaught_exception")) {
        if (!recoveredUncaught)
            enqueueWithoutUpload(
                makeEvent(QStringLiteral("uncaught_exception"), QStringLiteral("App 发生了未捕获异常。"), nextLaunch));
    }

    std::lock_guard lock(m_lock);
    writePendingLocked();
}

void ClientDiagnostics::startMonitoring()
{
    recoverPreviousRun();

    if (QFile file(crashMarkerPath()); file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write("running");

    // A new run: its first crash gets the marker again.
    crashMarkerAlreadyWritten.store(false);
    if (const int old = crashMarkerFileDescriptor.exchange(-1); old >= 0) ::close(old);
    const QByteArray path = QFile::encodeName(crashMarkerPath());
    crashMarkerFileDescriptor.store(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));

    const auto previous = std::set_terminate(terminateHandler);
    if (previous != terminateHandler) previousTerminate = previous;

    if (!handlersInstalled) {
        stack_t stack{};
        stack.ss_sp = alternateStack;
        stack.ss_size = sizeof(alternateStack);
        ::sigaltstack(&stack, nullptr);
    }
    for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = clientDiagnosticsSignalHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK;
        ::sigaction(kCrashSignals[i], &action, handlersInstalled ? nullptr : &previousActions[i]);
    }
    handlersInstalled = true;

    flushPending();
}

void ClientDiagnostics::stopMonitoring()
{
    if (handlersInstalled) {
        for (size_t i = 0; i < std::size(kCrashSignals); ++i)
            ::sigaction(kCrashSignals[i], &previousActions[i], nullptr);
        std::set_terminate(previousTerminate);
        handlersInstalled = false;
    }
    if (const int old = crashMarkerFileDescriptor.exchange(-1); old >= 0) ::close(old);
    crashMarkerAlreadyWritten.store(false);
}

void ClientDiagnostics::markCleanExit()
{
    crashMarkerAlreadyWritten.store(true);
    writeMarker("clean_exit");
}

// --- uncaught exceptions ------------------------------------------------------------------

void ClientDiagnostics::captureUncaughtException(const std::exception& exception)
{
    captureUncaughtException(demangled(typeid(exception).name()), QString::fromUtf8(exception.what()),
                             currentStackSymbols());
}

void ClientDiagnostics::captureUncaughtException(const QString& name, const QString& reason,
                                                 const QStringList& stackSymbols)
{
    const QString cutName = prefixCharacters(name, 160);
    const QString cutReason = prefixCharacters(reason.isEmpty() ? QStringLiteral("未提供原因") : reason, 2000);
    const QString stack = prefixCharacters(stackSymbols.mid(0, 80).join(QLatin1Char('\n')), 16000);
    const ClientDiagnosticEvent event =
        makeEvent(QStringLiteral("uncaught_exception"), cutName + QStringLiteral(": ") + cutReason,
                  {{QStringLiteral("exceptionName"), cutName}, {QStringLiteral("stack"), stack}});
    writeAtomically(uncaughtEventPath(), compact(event.toJson()));
    crashMarkerAlreadyWritten.store(true);
    writeMarker("uncaught_exception");
    enqueueWithoutUpload(event);
    flushPending();
}
