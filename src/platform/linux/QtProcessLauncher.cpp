#include "platform/linux/QtProcessLauncher.h"

#include <QProcess>

Result<Unit, QString> QtProcessLauncher::startDetached(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) return Result<Unit, QString>::failure(process.errorString());
    return Result<Unit, QString>::success({});
}
