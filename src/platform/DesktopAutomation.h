#pragma once

#include "platform/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

// The windows a practice lesson opens for the learner (folders in the user's
// file manager, documents in the text editor), closing them again, and the
// Trash. Window ids are handles of this object: they name windows it opened.
// Errors are texts for the log.
class DesktopAutomation {
public:
    virtual ~DesktopAutomation() = default;

    // Shows `folder` in a file-manager window. When `reuseWindowID` names a
    // window opened here that is still open, that window shows the folder and
    // keeps its id; otherwise a new window is opened.
    virtual Result<qint64, QString> revealFolder(const QString& folder, std::optional<qint64> reuseWindowID) = 0;

    // Always a new file-manager window.
    virtual Result<qint64, QString> openFolderWindow(const QString& folder) = 0;

    // Hands the folder to the desktop's default handler; nothing is tracked.
    virtual bool openFolderWithDefaultHandler(const QString& folder) = 0;

    // Closes the windows with these ids; unknown or already closed ids are
    // skipped.
    virtual Result<Unit, QString> closeFolderWindows(const QList<qint64>& windowIDs) = 0;

    // Whether a text editor is installed that documents can be opened in.
    virtual bool hasTextEditor() const = 0;
    virtual Result<Unit, QString> openTextDocument(const QString& path) = 0;
    // Whether any document opened here is still open.
    virtual bool isTextEditorRunning() const = 0;
    // Closes every open document whose path equals one of `paths`, without
    // saving: unsaved edits are discarded.
    virtual Result<Unit, QString> closeTextDocuments(const QStringList& paths) = 0;

    // Moves a file or folder to the user's Trash.
    virtual Result<Unit, QString> moveToTrash(const QString& path) = 0;
};
