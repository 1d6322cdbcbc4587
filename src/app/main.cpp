#include "app/RunMode.h"
#include "app/RunModeDispatch.h"

#include <QString>
#include <QStringList>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    if (const auto mode = RunModes::select(arguments)) return runNonInteractiveMode(*mode, argc, argv, arguments);
    return runNormalStart(argc, argv);
}
