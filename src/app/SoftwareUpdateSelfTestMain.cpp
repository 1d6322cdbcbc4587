// The entry of the "--software-update-self-test" run mode.
#include "platform/linux/SelfTestSandbox.h"
#include "update/SoftwareUpdateSelfTest.h"

int SoftwareUpdateSelfTest::run(const QStringList&)
{
    return SelfTestSandbox::run(QStringLiteral("voxbee-update-self-test-"), [](SelfTestEnvironment environment) {
        return SoftwareUpdateSelfTest(std::move(environment)).runAll();
    });
}
