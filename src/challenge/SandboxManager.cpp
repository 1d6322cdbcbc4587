#include "challenge/SandboxManager.h"

#include "challenge/LessonMaterial.h"
#include "challenge/SandboxLessonCatalog.h"
#include "core/AppLog.h"
#include "platform/DesktopAutomation.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Removes a file or a whole folder; links are removed, never followed.
bool removeItem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool itemExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

SandboxManager::SandboxManager(std::shared_ptr<DesktopAutomation> automation, std::shared_ptr<Settings> settings,
                               std::shared_ptr<Paths> paths, std::optional<QString> root)
    : m_automation(std::move(automation)), m_settings(std::move(settings)), m_paths(std::move(paths))
{
    if (root) {
        m_rootURL = standardized(*root);
        m_usesCustomRoot = true;
    } else {
        m_rootURL = createRoot();
    }
}

std::optional<QString> SandboxManager::createRoot()
{
    if (const auto stored = m_settings->string(rootPathKey()); stored && !stored->isEmpty()) {
        const QString path = standardized(*stored);
        if (ensureDirectory(path)) return path;
    }
    QStringList candidates;
    for (const QString& base : {m_paths->desktop(), m_paths->documents()}) {
        if (!base.isEmpty()) candidates.append(standardized(base + QLatin1Char('/') + rootFolderName()));
    }
    for (const QString& candidate : candidates) {
        if (!ensureDirectory(candidate)) continue;
        m_settings->setString(rootPathKey(), candidate);
        m_settings->sync();
        AppLog::log(QStringLiteral("闯关：沙箱目录 ") + candidate);
        return candidate;
    }
    AppLog::log(QStringLiteral("闯关：桌面和文稿都建不了沙箱目录"));
    return std::nullopt;
}

bool SandboxManager::ensureDirectory(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists()) return info.isDir();
    if (auto error = LessonMaterial::makeDirectory(path)) {
        AppLog::log(QStringLiteral("闯关：创建目录失败 ") + path + QStringLiteral("：") + error->detail);
        return false;
    }
    return true;
}

QString SandboxManager::lessonFolderPath(const Lesson& lesson) const
{
    return m_rootURL.value_or(QString()) + QLatin1Char('/') + lesson.folderName;
}

QString SandboxManager::instructionsText(const Lesson& lesson, bool includeSteps)
{
    QString text = QStringLiteral("第 ") + QString::number(lesson.number) + QStringLiteral(" 课：") + lesson.title +
                   QStringLiteral("\n\n");
    text += lesson.goal + QLatin1Char('\n');
    if (includeSteps) text += QStringLiteral("\n做法：") + lesson.steps + QLatin1Char('\n');
    text += QLatin1Char('\n');
    if (const auto note = lesson.judgementNote()) text += QStringLiteral("\n判定说明：") + *note + QLatin1Char('\n');
    text += QLatin1Char('\n');
    if (lesson.applicabilityNote)
        text += QStringLiteral("\n适用范围：") + *lesson.applicabilityNote + QLatin1Char('\n');
    text += QStringLiteral("\n不会做就点闯关窗口里的「帮助」，或者点「问助手」。\n");
    return text;
}

std::optional<QString> SandboxManager::prepare(const Lesson& lesson, bool includeSteps)
{
    if (!m_rootURL) return std::nullopt;
    const QString folder = lessonFolderPath(lesson);
    const auto fail = [&](const QString& error) -> std::optional<QString> {
        AppLog::log(QStringLiteral("闯关：准备课程 ") + QString::number(lesson.id) + QStringLiteral(" 失败：") + error);
        return std::nullopt;
    };
    // A restarted lesson always begins from fresh material.
    if (itemExists(folder) && !removeItem(folder)) return fail(QStringLiteral("无法删除旧的课程文件夹 ") + folder);
    if (auto error = LessonMaterial::makeDirectory(folder)) return fail(error->description());
    if (lesson.setup) {
        if (auto error = lesson.setup(folder)) return fail(error->description());
    }
    if (auto error = LessonMaterial::writeText(folder + QLatin1Char('/') + instructionsFileName(),
                                               instructionsText(lesson, includeSteps))) {
        return fail(error->description());
    }
    AppLog::log(QStringLiteral("闯关：课程 ") + QString::number(lesson.id) + QStringLiteral(" 已布置到 ") + folder);
    return folder;
}

QString SandboxManager::observationURL(const Lesson& lesson, const QString& lessonURL) const
{
    if (lesson.observation == LessonObservation::lessonFolder) return lessonURL;
    const QString parent = QFileInfo(lessonURL).absolutePath();
    if (m_usesCustomRoot) return parent;
    const QString desktop = m_paths->desktop();
    return desktop.isEmpty() ? parent : desktop;
}

bool SandboxManager::openWorkspace(const Lesson& lesson, const QString& lessonURL)
{
    bool ok = true;
    if (lesson.workspace.opensLessonFolder) ok = reveal(lessonURL) && ok;
    for (const QString& entry : lesson.workspace.finderFolders) {
        const QString folder = lessonURL + QLatin1Char('/') + entry;
        const auto opened = m_automation->openFolderWindow(folder);
        if (opened) {
            m_trackedFinderWindowIDs.insert(opened.value());
        } else {
            AppLog::log(QStringLiteral("闯关：新开访达窗口失败：") + opened.error());
            ok = false;
        }
    }
    for (const QString& entry : lesson.workspace.textDocuments) {
        ok = openWithTextEditor(lessonURL + QLatin1Char('/') + entry) && ok;
    }
    return ok;
}

bool SandboxManager::reveal(const QString& folder)
{
    const auto shown = m_automation->revealFolder(folder, m_finderWindowID);
    if (shown) {
        m_finderWindowID = shown.value();
        m_trackedFinderWindowIDs.insert(shown.value());
        return true;
    }
    AppLog::log(QStringLiteral("闯关：控制访达失败：") + shown.error());
    AppLog::log(QStringLiteral("闯关：复用访达窗口失败，改为直接打开 ") + folder);
    return m_automation->openFolderWithDefaultHandler(folder);
}

bool SandboxManager::openWithTextEditor(const QString& document)
{
    if (!m_automation->hasTextEditor() || !QFileInfo::exists(document)) {
        AppLog::log(QStringLiteral("闯关：找不到文本编辑或练习文稿 ") + document);
        return false;
    }
    const QString path = standardized(document);
    m_trackedTextDocumentPaths.insert(path);
    const auto opened = m_automation->openTextDocument(path);
    if (!opened) {
        // Unlike a launch that is only confirmed later, this failure is known
        // now, so the learner is told to open the document by hand.
        AppLog::log(QStringLiteral("闯关：文本编辑打开失败：") + opened.error());
        return false;
    }
    return true;
}

void SandboxManager::closeTrackedFinderWindows()
{
    if (!m_trackedFinderWindowIDs.isEmpty()) {
        QList<qint64> ids(m_trackedFinderWindowIDs.begin(), m_trackedFinderWindowIDs.end());
        std::sort(ids.begin(), ids.end());
        const auto closed = m_automation->closeFolderWindows(ids);
        if (!closed) AppLog::log(QStringLiteral("闯关：关闭课程访达窗口失败：") + closed.error());
    }
    m_trackedFinderWindowIDs.clear();
    m_finderWindowID.reset();
}

void SandboxManager::closeTrackedTextDocuments()
{
    if (m_automation->isTextEditorRunning() && !m_trackedTextDocumentPaths.isEmpty()) {
        // Documents may be known under their link-free location too.
        QSet<QString> candidates;
        for (const QString& path : m_trackedTextDocumentPaths) {
            candidates.insert(path);
            const QString resolved = QFileInfo(path).canonicalFilePath();
            if (!resolved.isEmpty()) candidates.insert(resolved);
        }
        QStringList list(candidates.begin(), candidates.end());
        list.sort();
        const auto closed = m_automation->closeTextDocuments(list);
        if (!closed) AppLog::log(QStringLiteral("闯关：关闭课程文稿失败：") + closed.error());
    }
    m_trackedTextDocumentPaths.clear();
}

QStringList SandboxManager::existingLessonFolderURLs() const
{
    if (!m_rootURL) return {};
    const QStringList known = SandboxLessonCatalog::folderNames();
    QStringList found;
    const QStringList names =
        QDir(*m_rootURL).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (known.contains(name)) found.append(*m_rootURL + QLatin1Char('/') + name);
    }
    return found;
}

void SandboxManager::removeLessonFolders(const Lesson* except)
{
    for (const QString& path : existingLessonFolderURLs()) {
        if (except && QFileInfo(path).fileName() == except->folderName) continue;
        if (removeItem(path)) {
            AppLog::log(QStringLiteral("闯关：自动收拾旧课程文件夹 ") + path);
        } else {
            AppLog::log(QStringLiteral("闯关：自动收拾课程文件夹失败 ") + path + QStringLiteral("：无法删除"));
        }
    }
}

int SandboxManager::trashLessonFolder(const Lesson& lesson)
{
    if (!m_rootURL) return 0;
    const QString folder = lessonFolderPath(lesson);
    if (!itemExists(folder)) return 0;
    return trash({folder});
}

int SandboxManager::trash(const QStringList& locations)
{
    int moved = 0;
    for (const QString& path : locations) {
        const auto result = m_automation->moveToTrash(path);
        if (result) {
            ++moved;
            AppLog::log(QStringLiteral("闯关：已移到废纸篓 ") + path);
        } else {
            AppLog::log(QStringLiteral("闯关：移到废纸篓失败 ") + path + QStringLiteral("：") + result.error());
        }
    }
    return moved;
}

bool SandboxManager::clearAll()
{
    if (!m_rootURL) return false;
    const QString root = *m_rootURL;
    closeTrackedFinderWindows();
    closeTrackedTextDocuments();
    if (itemExists(root)) {
        const auto trashed = m_automation->moveToTrash(root);
        if (!trashed) {
            AppLog::log(QStringLiteral("闯关：沙箱移到废纸篓失败，改为直接删除：") + trashed.error());
            if (!removeItem(root)) {
                AppLog::log(QStringLiteral("闯关：清空沙箱失败：无法删除 ") + root);
                return false;
            }
        }
    }
    if (auto error = LessonMaterial::makeDirectory(root)) {
        AppLog::log(QStringLiteral("闯关：清空沙箱失败：") + error->description());
        return false;
    }
    AppLog::log(QStringLiteral("闯关：已清空沙箱 ") + root);
    return true;
}
