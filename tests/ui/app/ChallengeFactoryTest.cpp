#include "app/ChallengeFactory.h"
#include "challenge/ChallengeController.h"
#include "challenge/SandboxLessonCatalog.h"
#include "challenge/SandboxManager.h"
#include "challenge/widgets/ChallengePanelController.h"
#include "platform/linux/LinuxPaths.h"
#include "platform/testing/MemorySettings.h"
#include "unit/challenge/ChallengeTestDoubles.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

TEST(ChallengeFactoryTest, BuildsAControllerThatDrivesItsWindow)
{
    auto settings = std::make_shared<MemorySettings>();
    auto reader = std::make_shared<FakeChallengeReader>();
    ChallengeFactory::Challenge challenge = ChallengeFactory::make(reader, settings);
    ASSERT_TRUE(challenge.window && challenge.controller);

    // The practice root is chosen on this user's Desktop (a temporary home here).
    const QString root = LinuxPaths().desktop() + "/" + SandboxManager::rootFolderName();
    EXPECT_TRUE(QDir(root).exists());
    EXPECT_EQ(settings->string(SandboxManager::rootPathKey()), root);

    ChallengePanelController& window = *challenge.window;
    const Lesson& first = SandboxLessonCatalog::allUnits()[0].lessons[0];
    EXPECT_EQ(window.taskTitleLabel->text(), "单元 1 · 第 1 课：" + first.title);
    EXPECT_EQ(window.unitTable->rowCount(), SandboxLessonCatalog::allUnits().size());

    // The window's callbacks are the controller's.
    window.lessonTable->selectRow(2);
    EXPECT_EQ(challenge.controller->selectedLessonIndex(), 2);
    window.hintButton->click();
    EXPECT_EQ(reader->spoken.size(), 1);
    EXPECT_EQ(window.makeCleanupMenu()->actions()[3]->text(), "重置学习进度（已完成 0 课）");

    // The controller goes first and unhooks the window it leaves behind.
    challenge.controller.reset();
    EXPECT_FALSE(window.onSelectLesson);
}

} // namespace
