#include "support/TestEnvironment.h"

#include <QApplication>

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    TestEnvironment environment;
    // Windows are tested on the offscreen platform unless a test run asks for
    // the headless X server explicitly.
    if (!qEnvironmentVariableIsSet("VOXBEE_UI_TESTS_ON_X11")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
