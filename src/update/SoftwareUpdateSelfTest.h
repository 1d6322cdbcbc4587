#pragma once

#include "platform/SelfTestEnvironment.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The "--software-update-self-test" run mode: version comparison, the size
// text, the check and offer decisions and the archive checks, in a folder
// and a defaults domain of its own with a backend played inside the process.
class SoftwareUpdateSelfTest {
public:
    using Environment = SelfTestEnvironment;

    explicit SoftwareUpdateSelfTest(Environment environment);
    bool runAll();

    // The mode's entry: 0 when every check passed, 1 otherwise.
    static int run(const QStringList& arguments);

private:
    Environment m_env;
};
