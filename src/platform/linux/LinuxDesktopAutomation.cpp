#include "platform/linux/LinuxDesktopAutomation.h"

#include "core/AppLog.h"
#include "platform/linux/XdgDefaultApplications.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Editors that hand a second document to their first process unless told
// not to; a document must have a process of its own to be closed alone.
const QMap<QString, QStringList>& ownProcessFlags()
{
    static const QMap<QString, QStringList> flags = {
        {QStringLiteral("gedit"), {QStringLiteral("--standalone")}},
        {QStringLiteral("gnome-text-editor"), {QStringLiteral("--standalone")}},
        {QStringLiteral("kate"), {QStringLiteral("--new")}},
        {QStringLiteral("dolphin"), {QStringLiteral("--new-window")}},
    };
    return flags;
}

std::optional<QString> locateDesktopFile(const QString& id)
{
    if (id.isEmpty()) return std::nullopt;
    const QString direct = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    if (!direct.isEmpty()) return direct;
    // "vendor-app.desktop" may live in a vendor/ subfolder.
    QString nested = id;
    for (qsizetype dash = nested.indexOf(QLatin1Char('-')); dash >= 0;
         dash = nested.indexOf(QLatin1Char('-'), dash + 1)) {
        nested[dash] = QLatin1Char('/');
        const QString found = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, nested);
        if (!found.isEmpty()) return found;
    }
    return std::nullopt;
}

bool isUsable(const DesktopEntry& entry)
{
    // A terminal program would need a terminal window we cannot manage.
    if (entry.hidden || entry.terminal) return false;
    if (!entry.tryExec.isEmpty() && QStandardPaths::findExecutable(entry.tryExec).isEmpty() &&
        !QFileInfo(entry.tryExec).isExecutable()) {
        return false;
    }
    const QStringList command = entry.commandFor(QStringLiteral("/"));
    if (command.isEmpty()) return false;
    return !QStandardPaths::findExecutable(command.first()).isEmpty() || QFileInfo(command.first()).isExecutable();
}

std::optional<LinuxDesktopAutomation::Application> fromXdgDefault(const QString& mimeType)
{
    const auto id = XdgDefaultApplications().defaultFor(mimeType);
    if (!id) return std::nullopt;
    const auto file = locateDesktopFile(id->trimmed());
    if (!file) return std::nullopt;
    const auto entry = DesktopEntry::load(*file);
    if (!entry || !isUsable(*entry)) return std::nullopt;
    return LinuxDesktopAutomation::Application{entry->name.isEmpty() ? *id : entry->name, *entry};
}

std::optional<LinuxDesktopAutomation::Application> firstInstalled(const QStringList& programs)
{
    for (const QString& program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty()) continue;
        DesktopEntry entry;
        entry.name = program;
        entry.exec = program + QStringLiteral(" %f");
        return LinuxDesktopAutomation::Application{program, entry};
    }
    return std::nullopt;
}

} // namespace

std::optional<LinuxDesktopAutomation::Application> LinuxDesktopAutomation::defaultFileManager()
{
    if (auto app = fromXdgDefault(QStringLiteral("inode/directory"))) return app;
    return firstInstalled({QStringLiteral("nautilus"), QStringLiteral("dolphin"), QStringLiteral("nemo"),
                           QStringLiteral("caja"), QStringLiteral("thunar"), QStringLiteral("pcmanfm-qt"),
                           QStringLiteral("pcmanfm"), QStringLiteral("xfe")});
}

std::optional<LinuxDesktopAutomation::Application> LinuxDesktopAutomation::defaultTextEditor()
{
    if (auto app = fromXdgDefault(QStringLiteral("text/plain"))) return app;
    return firstInstalled({QStringLiteral("gnome-text-editor"), QStringLiteral("gedit"), QStringLiteral("kate"),
                           QStringLiteral("kwrite"), QStringLiteral("mousepad"), QStringLiteral("pluma"),
                           QStringLiteral("xed"), QStringLiteral("featherpad"), QStringLiteral("xfwrite")});
}

// Looked up when a lesson first needs them, not while the program starts.
LinuxDesktopAutomation::LinuxDesktopAutomation()
    : m_fileManager(&LinuxDesktopAutomation::defaultFileManager),
      m_textEditor(&LinuxDesktopAutomation::defaultTextEditor)
{
}

LinuxDesktopAutomation::LinuxDesktopAutomation(std::optional<Application> fileManager,
                                               std::optional<Application> textEditor)
    : m_fileManager(std::move(fileManager)), m_textEditor(std::move(textEditor))
{
}

const std::optional<LinuxDesktopAutomation::Application>& LinuxDesktopAutomation::Found::get() const
{
    if (find) value = std::exchange(find, nullptr)();
    return value;
}

LinuxDesktopAutomation::~LinuxDesktopAutomation()
{
    // Practice windows belong to the lesson; they go when the program does.
    std::vector<QProcess*> all;
    for (auto& [id, tracked] : m_windows)
        all.push_back(tracked.process.get());
    for (auto& tracked : m_documents)
        all.push_back(tracked.process.get());
    end(all);
}

Result<std::unique_ptr<QProcess>, QString> LinuxDesktopAutomation::launch(const Application& app, const QString& path)
{
    using R = Result<std::unique_ptr<QProcess>, QString>;
    QStringList command = app.entry.commandFor(path);
    if (command.isEmpty()) return R::failure(app.name + QStringLiteral(" 的启动命令无法解析"));
    const QString program = command.takeFirst();
    const QStringList extra = ownProcessFlags().value(QFileInfo(program).fileName());
    for (qsizetype i = extra.size() - 1; i >= 0; --i) {
        if (!command.contains(extra[i])) command.prepend(extra[i]);
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(command);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(5000)) {
        return R::failure(app.name + QStringLiteral(" 无法启动：") + process->errorString());
    }
    // Some applications pass the request to an instance that is already
    // running and exit at once; that window is not ours to close.
    QElapsedTimer started;
    started.start();
    QObject::connect(process.get(), &QProcess::finished, process.get(),
                     [started, name = app.name, path](int exitCode, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && exitCode == 0 && started.elapsed() < 1500) {
                             AppLog::log(QStringLiteral("闯关：") + name + QStringLiteral(" 把 ") + path +
                                         QStringLiteral(" 交给了已在运行的程序，离开课程时无法自动关闭这个窗口"));
                         }
                     });
    return R::success(std::move(process));
}

void LinuxDesktopAutomation::end(std::vector<QProcess*> processes)
{
    // Asked to quit first (the process ends without saving anything), then
    // killed when it does not go in time.
    std::vector<QProcess*> running;
    for (QProcess* p : processes) {
        if (p && p->state() != QProcess::NotRunning) {
            p->terminate();
            running.push_back(p);
        }
    }
    QDeadlineTimer deadline(2000);
    for (QProcess* p : running) {
        if (!p->waitForFinished(int(std::max<qint64>(0, deadline.remainingTime())))) {
            p->kill();
            p->waitForFinished(1000);
        }
    }
}

Result<qint64, QString> LinuxDesktopAutomation::revealFolder(const QString& folder, std::optional<qint64> reuseWindowID)
{
    using R = Result<qint64, QString>;
    if (!fileManager()) return R::failure(QStringLiteral("没有找到可用的文件管理器"));
    if (reuseWindowID) {
        auto it = m_windows.find(*reuseWindowID);
        if (it != m_windows.end() && it->second.process->state() != QProcess::NotRunning) {
            if (it->second.path == folder) return R::success(*reuseWindowID);
            // A file manager cannot be pointed elsewhere from outside: the
            // window is replaced and keeps its id, so the learner still has one.
            auto launched = launch(*fileManager(), folder);
            if (!launched) return R::failure(launched.error());
            end({it->second.process.get()});
            it->second = Tracked{folder, std::move(launched).value()};
            return R::success(*reuseWindowID);
        }
    }
    return openFolderWindow(folder);
}

Result<qint64, QString> LinuxDesktopAutomation::openFolderWindow(const QString& folder)
{
    using R = Result<qint64, QString>;
    if (!fileManager()) return R::failure(QStringLiteral("没有找到可用的文件管理器"));
    auto launched = launch(*fileManager(), folder);
    if (!launched) return R::failure(launched.error());
    const qint64 id = m_nextWindowID++;
    m_windows.emplace(id, Tracked{folder, std::move(launched).value()});
    return R::success(id);
}

bool LinuxDesktopAutomation::openFolderWithDefaultHandler(const QString& folder)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
}

Result<Unit, QString> LinuxDesktopAutomation::closeFolderWindows(const QList<qint64>& windowIDs)
{
    std::vector<QProcess*> closing;
    for (qint64 id : windowIDs) {
        auto it = m_windows.find(id);
        if (it != m_windows.end()) closing.push_back(it->second.process.get());
    }
    end(closing);
    QStringList stuck;
    for (qint64 id : windowIDs) {
        auto it = m_windows.find(id);
        if (it == m_windows.end()) continue;
        if (it->second.process->state() != QProcess::NotRunning) stuck.append(it->second.path);
        m_windows.erase(it);
    }
    if (!stuck.isEmpty())
        return Result<Unit, QString>::failure(QStringLiteral("窗口没有关掉：") + stuck.join(QStringLiteral("、")));
    return Result<Unit, QString>::success({});
}

Result<Unit, QString> LinuxDesktopAutomation::openTextDocument(const QString& path)
{
    if (!textEditor()) return Result<Unit, QString>::failure(QStringLiteral("没有找到可用的文本编辑器"));
    auto launched = launch(*textEditor(), path);
    if (!launched) return Result<Unit, QString>::failure(launched.error());
    m_documents.push_back(Tracked{path, std::move(launched).value()});
    return Result<Unit, QString>::success({});
}

bool LinuxDesktopAutomation::isTextEditorRunning() const
{
    for (const Tracked& tracked : m_documents) {
        if (tracked.process->state() != QProcess::NotRunning) return true;
    }
    return false;
}

Result<Unit, QString> LinuxDesktopAutomation::closeTextDocuments(const QStringList& paths)
{
    std::vector<QProcess*> closing;
    for (const Tracked& tracked : m_documents) {
        if (paths.contains(tracked.path)) closing.push_back(tracked.process.get());
    }
    end(closing);
    QStringList stuck;
    for (auto it = m_documents.begin(); it != m_documents.end();) {
        if (!paths.contains(it->path)) {
            ++it;
            continue;
        }
        if (it->process->state() != QProcess::NotRunning) stuck.append(it->path);
        it = m_documents.erase(it);
    }
    if (!stuck.isEmpty())
        return Result<Unit, QString>::failure(QStringLiteral("文稿没有关掉：") + stuck.join(QStringLiteral("、")));
    return Result<Unit, QString>::success({});
}

Result<Unit, QString> LinuxDesktopAutomation::moveToTrash(const QString& path)
{
    QFile item(path);
    if (item.moveToTrash()) return Result<Unit, QString>::success({});
    return Result<Unit, QString>::failure(item.errorString().isEmpty() ? QStringLiteral("无法移到废纸篓")
                                                                       : item.errorString());
}

QList<qint64> LinuxDesktopAutomation::runningProcessIDs() const
{
    QList<qint64> ids;
    for (const auto& [id, tracked] : m_windows) {
        if (tracked.process->state() != QProcess::NotRunning) ids.append(tracked.process->processId());
    }
    for (const Tracked& tracked : m_documents) {
        if (tracked.process->state() != QProcess::NotRunning) ids.append(tracked.process->processId());
    }
    return ids;
}
