// The entry of the "--diagnostics-self-test" run mode.
#include "diagnostics/ClientDiagnosticsSelfTest.h"
#include "platform/linux/SelfTestSandbox.h"

int ClientDiagnosticsSelfTest::run(const QStringList&)
{
    return SelfTestSandbox::run(QStringLiteral("voxbee-diagnostics-self-test-"), [](SelfTestEnvironment environment) {
        return ClientDiagnosticsSelfTest(std::move(environment)).runAll();
    });
}
