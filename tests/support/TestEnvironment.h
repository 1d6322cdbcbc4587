#pragma once

#include <QString>

// Points HOME, the XDG folders, xdg-user-dirs and TMPDIR of this process at a
// fresh temporary folder, so no test can touch the real user's files. Removed
// again when the process ends (kept when VOXBEE_KEEP_TEST_HOME is set).
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    static QString home();

private:
    QString m_root;
};
