#pragma once

#include "platform/DesktopAutomation.h"
#include "platform/linux/DesktopEntry.h"

#include <QMap>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QProcess;

// The user's file manager and text editor, each window started as a process
// of its own that this object tracks, so a window can be replaced under the
// same id and closed again. Closing ends the process: unsaved edits are
// discarded. Items go to the freedesktop Trash.
class LinuxDesktopAutomation : public DesktopAutomation {
public:
    // The application that opens a folder or a document.
    struct Application {
        QString name;
        DesktopEntry entry;
    };

    // Applications found on this machine: the desktop's default for folders
    // and for plain text (as xdg-mime answers), else the first known one
    // installed.
    static std::optional<Application> defaultFileManager();
    static std::optional<Application> defaultTextEditor();

    LinuxDesktopAutomation();
    LinuxDesktopAutomation(std::optional<Application> fileManager, std::optional<Application> textEditor);
    ~LinuxDesktopAutomation() override;

    Result<qint64, QString> revealFolder(const QString& folder, std::optional<qint64> reuseWindowID) override;
    Result<qint64, QString> openFolderWindow(const QString& folder) override;
    bool openFolderWithDefaultHandler(const QString& folder) override;
    Result<Unit, QString> closeFolderWindows(const QList<qint64>& windowIDs) override;
    bool hasTextEditor() const override { return textEditor().has_value(); }
    Result<Unit, QString> openTextDocument(const QString& path) override;
    bool isTextEditorRunning() const override;
    Result<Unit, QString> closeTextDocuments(const QStringList& paths) override;
    Result<Unit, QString> moveToTrash(const QString& path) override;

    const std::optional<Application>& fileManager() const { return m_fileManager.get(); }
    const std::optional<Application>& textEditor() const { return m_textEditor.get(); }
    // Process ids of the windows and documents still open, for diagnostics.
    QList<qint64> runningProcessIDs() const;

private:
    struct Tracked {
        QString path;
        std::unique_ptr<QProcess> process;
    };

    Result<std::unique_ptr<QProcess>, QString> launch(const Application& app, const QString& path);
    static void end(std::vector<QProcess*> processes);

    // An application given, or found on first use.
    struct Found {
        Found(std::optional<Application> given) : value(std::move(given)) {}
        Found(std::optional<Application> (*finder)()) : find(finder) {}
        const std::optional<Application>& get() const;

        mutable std::optional<Application> (*find)() = nullptr;
        mutable std::optional<Application> value;
    };

    Found m_fileManager;
    Found m_textEditor;
    qint64 m_nextWindowID = 1;
    std::map<qint64, Tracked> m_windows;
    std::vector<Tracked> m_documents;
};
