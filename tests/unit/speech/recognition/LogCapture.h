#pragma once

#include "core/AppLog.h"

#include "support/TestHelpers.h"

#include <QStringList>
#include <QTemporaryDir>

// Points the program's log at a private file for one test.
class LogCapture {
public:
    LogCapture()
    {
        AppLog::setMirrorToStandardError(false);
        AppLog::setLogFilePath(m_dir.filePath(QStringLiteral("Voxbee.log")));
    }
    ~LogCapture()
    {
        AppLog::setLogFilePath({});
        AppLog::setMirrorToStandardError(true);
    }
    // The messages, without their time stamps.
    QStringList lines() const
    {
        QStringList out;
        const QString text = QString::fromUtf8(TestHelpers::readFile(m_dir.filePath(QStringLiteral("Voxbee.log"))));
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype end = line.indexOf(QLatin1String("] "));
            out.append(end >= 0 ? line.mid(end + 2) : line);
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
};
