#pragma once

#include "platform/SelfTestEnvironment.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The "--diagnostics-self-test" run mode: the recorder's rules checked in a
// folder and a defaults domain of its own, with a backend played inside the
// process. Prints one line per check and a verdict.
class ClientDiagnosticsSelfTest {
public:
    using Environment = SelfTestEnvironment;

    explicit ClientDiagnosticsSelfTest(Environment environment);

    // Runs every check; true when all passed.
    bool runAll();

    // The mode's entry: 0 when every check passed, 1 otherwise.
    static int run(const QStringList& arguments);

private:
    struct Check {
        QString label;
        std::function<std::optional<QString>(const QString& directory, std::shared_ptr<Settings> defaults)> run;
    };
    static QList<Check> checks();

    Environment m_env;
};
