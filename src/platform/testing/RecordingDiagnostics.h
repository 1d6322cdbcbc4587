#pragma once

#include "core/DiagnosticsRecorder.h"

#include <vector>

// Keeps everything it is told, for assertions.
class RecordingDiagnostics : public DiagnosticsRecorder {
public:
    struct Event {
        QString kind;
        QString message;
        QMap<QString, QString> details;
    };
    void record(const QString& kind, const QString& message, const QMap<QString, QString>& details) override
    {
        events.push_back({kind, message, details});
    }
    void noteLastAction(const QString& action) override { lastActions.push_back(action); }
    void noteRecognizer(const QString& recognizer) override { recognizers.push_back(recognizer); }

    std::vector<Event> events;
    std::vector<QString> lastActions;
    std::vector<QString> recognizers;
};
