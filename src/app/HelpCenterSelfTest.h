#pragma once

#include <QStringList>

// "--help-self-test": the topics mention what users ask about, and the window
// builds and shows each topic. Prints its verdict; 0 when it passed.
namespace HelpCenterSelfTest {
int run(const QStringList& arguments = {});
}
