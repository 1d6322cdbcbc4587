#pragma once

#include <QStringList>

// "--challenge-self-test": checks the lesson catalog, the practice folders and
// the verification of every automatic lesson in a temporary practice root,
// without opening any window. Prints one verdict line per finding and
// "自检全部通过" when all hold; returns 0 then, 1 otherwise.
namespace ChallengeSelfTest {

int run(const QStringList& arguments);

} // namespace ChallengeSelfTest
