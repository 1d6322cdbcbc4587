#pragma once

#include "platform/DesktopAutomation.h"

#include <QMap>
#include <QSet>

// Pretends to open and close windows and keeps a record; the Trash moves
// items into a folder of the test's choosing (or deletes them when none is
// given). Each operation can be made to fail.
class FakeDesktopAutomation : public DesktopAutomation {
public:
    explicit FakeDesktopAutomation(QString trashFolder = {}) : trashFolder(std::move(trashFolder)) {}

    Result<qint64, QString> revealFolder(const QString& folder, std::optional<qint64> reuseWindowID) override;
    Result<qint64, QString> openFolderWindow(const QString& folder) override;
    bool openFolderWithDefaultHandler(const QString& folder) override;
    Result<Unit, QString> closeFolderWindows(const QList<qint64>& windowIDs) override;
    bool hasTextEditor() const override { return textEditorInstalled; }
    Result<Unit, QString> openTextDocument(const QString& path) override;
    bool isTextEditorRunning() const override { return !openDocuments.isEmpty(); }
    Result<Unit, QString> closeTextDocuments(const QStringList& paths) override;
    Result<Unit, QString> moveToTrash(const QString& path) override;

    // Knobs.
    bool failReveal = false;
    bool failNewWindow = false;
    bool failDefaultHandler = false;
    bool failOpenDocument = false;
    bool failClose = false;
    bool textEditorInstalled = true;
    QSet<QString> trashRefuses; // paths the Trash will not take
    QString trashFolder;

    // What happened.
    QMap<qint64, QString> openWindows; // id -> folder shown
    QStringList defaultHandlerFolders;
    QStringList openDocuments;
    QStringList closedDocuments; // closed without saving
    QList<qint64> closedWindows;
    QStringList trashed;
    QStringList closeDocumentRequests; // the paths of the last close request

private:
    qint64 m_nextID = 100;
};
