#pragma once

#include "challenge/Lesson.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class DesktopAutomation;
class Paths;
class Settings;

// The practice area on disk: one root folder holding one folder per started
// lesson. Lays lessons out, opens and closes their windows, cleans up.
// Failures are logged and reported as absent results, false or counts.
class SandboxManager {
public:
    static QString rootFolderName() { return QStringLiteral("Mac快捷键闯关"); }
    static QString instructionsFileName() { return QStringLiteral("这一课要做什么.txt"); }
    static QString rootPathKey() { return QStringLiteral("challengeSandboxRootPath"); }

    // Without `root` the root is chosen (stored path, Desktop, Documents) once, now.
    SandboxManager(std::shared_ptr<DesktopAutomation> automation, std::shared_ptr<Settings> settings,
                   std::shared_ptr<Paths> paths, std::optional<QString> root = std::nullopt);

    bool isAvailable() const { return m_rootURL.has_value(); }
    std::optional<QString> rootURL() const { return m_rootURL; }
    bool usesCustomRoot() const { return m_usesCustomRoot; }

    // Lays out the lesson from scratch; the lesson folder, or nothing on failure.
    std::optional<QString> prepare(const Lesson& lesson, bool includeSteps);
    // The folder the verifier watches for this lesson.
    QString observationURL(const Lesson& lesson, const QString& lessonURL) const;
    // True when every window and document could be opened.
    bool openWorkspace(const Lesson& lesson, const QString& lessonURL);

    void removeLessonFolders(const Lesson* except);
    int trashLessonFolder(const Lesson& lesson);
    // Every lesson folder in the root; the number actually moved.
    int trashAllLessonFolders() { return trash(existingLessonFolderURLs()); }
    bool clearAll();
    void closeTrackedFinderWindows();
    void closeTrackedTextDocuments();
    QStringList existingLessonFolderURLs() const;

    // The content of the instructions file.
    static QString instructionsText(const Lesson& lesson, bool includeSteps);

    std::optional<qint64> finderWindowID() const { return m_finderWindowID; }
    const QSet<qint64>& trackedFinderWindowIDs() const { return m_trackedFinderWindowIDs; }
    const QSet<QString>& trackedTextDocumentPaths() const { return m_trackedTextDocumentPaths; }

private:
    std::optional<QString> createRoot();
    bool ensureDirectory(const QString& path);
    bool reveal(const QString& folder);
    bool openWithTextEditor(const QString& document);
    int trash(const QStringList& locations);
    QString lessonFolderPath(const Lesson& lesson) const;

    std::shared_ptr<DesktopAutomation> m_automation;
    std::shared_ptr<Settings> m_settings;
    std::shared_ptr<Paths> m_paths;
    std::optional<QString> m_rootURL;
    bool m_usesCustomRoot = false;
    std::optional<qint64> m_finderWindowID;
    QSet<qint64> m_trackedFinderWindowIDs;
    QSet<QString> m_trackedTextDocumentPaths;
};
