#pragma once

#include <QMap>
#include <QString>

// Where the parts of the program report what they are doing and what went
// wrong. The real recorder keeps the notes in the user's defaults and queues
// the events for upload.
class DiagnosticsRecorder {
public:
    virtual ~DiagnosticsRecorder() = default;

    // A failure event: queued and uploaded.
    virtual void record(const QString& kind, const QString& message, const QMap<QString, QString>& details = {}) = 0;
    // The user's last action ("clientDiagnostics.lastAction", first 500 characters).
    virtual void noteLastAction(const QString& action) = 0;
    // The recogniser in use ("clientDiagnostics.recognizer", first 120 characters).
    virtual void noteRecognizer(const QString& recognizer) = 0;
};
