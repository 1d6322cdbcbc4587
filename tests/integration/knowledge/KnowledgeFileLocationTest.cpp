#include "knowledge/MacShortcutKnowledgeBase.h"

#include "support/TestHelpers.h"
#include "unit/knowledge/KnowledgePrinters.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class KnowledgeFileLocationTest : public ::testing::Test {
protected:
    // Creates the file (and its folders) below the temporary root.
    QString put(const QString& relativePath)
    {
        const QString path = root.filePath(relativePath);
        EXPECT_TRUE(TestHelpers::writeFile(path, "### 保存\nCommand + S\n"));
        return QDir(path).absolutePath();
    }
    QString folder(const QString& relativePath)
    {
        QDir().mkpath(root.filePath(relativePath));
        return root.filePath(relativePath);
    }

    QTemporaryDir root;
};

TEST_F(KnowledgeFileLocationTest, BundleResourcesComeFirstEnglishNameBeforeChinese)
{
    MacShortcutKnowledgeBase::SearchPlaces places;
    places.resourcesPath = folder(QStringLiteral("Voxbee.app/Resources"));
    places.workingDirectory = folder(QStringLiteral("work"));
    const QString working = put(QStringLiteral("work/Mac快捷键资料库.md"));
    EXPECT_EQ(MacShortcutKnowledgeBase::findMarkdownURL(places), working);

    const QString chinese = put(QStringLiteral("Voxbee.app/Resources/Mac快捷键资料库.md"));
    EXPECT_EQ(MacShortcutKnowledgeBase::findMarkdownURL(places), chinese);

    const QString english = put(QStringLiteral("Voxbee.app/Resources/MacShortcutsKnowledge.md"));
    EXPECT_EQ(MacShortcutKnowledgeBase::findMarkdownURL(places), english);
}

TEST_F(KnowledgeFileLocationTest, WorkingDirectoryThenExecutableThenStartDirectory)
{
    MacShortcutKnowledgeBase::SearchPlaces places;
    places.workingDirectory = folder(QStringLiteral("work"));
    places.executableDirectory = folder(QStringLiteral("app/bin"));
    places.startDirectory = folder(QStringLiteral("start"));

    const QString start = put(QStringLiteral("start/Mac快捷键资料库.md"));
    EXPECT_EQ(MacShortcutKnowledgeBase::findMarkdownURL(places), start);
    const QString beside = put(QStringLiteral("app/bin/MacShortcutsKnowledge.md"));
    EXPECT_EQ(MacShortcutKnowledgeBase::findMarkdownURL(places), beside);
    const QString working = put(QStringLiteral("work/Mac快捷键资料库.md"));
    EXPECT_EQ(MacShortcutKnowledgeBase::findMarkdownURL(places), working);
}

TEST_F(KnowledgeFileLocationTest, ParentsOfTheStartDirectoryUpToFiveLevelsNearestFirst)
{
    MacShortcutKnowledgeBase::SearchPlaces places;
    places.startDirectory = folder(QStringLiteral("l1/l2/l3/l4/l5/l6/start"));

    put(QStringLiteral("l1/Mac快捷键资料库.md")); // six levels up: out of reach
    EXPECT_EQ(MacShortcutKnowledgeBase::findMarkdownURL(places), std::nullopt);

    const QString fifth = put(QStringLiteral("l1/l2/resources/MacShortcutsKnowledge.md"));
    EXPECT_EQ(MacShortcutKnowledgeBase::findMarkdownURL(places), fifth) << "a source tree's resources/ five levels up";

    const QString nearer = put(QStringLiteral("l1/l2/l3/l4/l5/Mac快捷键资料库.md"));
    EXPECT_EQ(MacShortcutKnowledgeBase::findMarkdownURL(places), nearer);
}

TEST_F(KnowledgeFileLocationTest, ExtraDirectoriesAreTheLastResortAndFoldersAreNotFiles)
{
    MacShortcutKnowledgeBase::SearchPlaces places;
    places.workingDirectory = folder(QStringLiteral("work"));
    folder(QStringLiteral("work/Mac快捷键资料库.md")); // a folder with the file's name
    places.extraDirectories = {folder(QStringLiteral("source"))};
    EXPECT_EQ(MacShortcutKnowledgeBase::findMarkdownURL(places), std::nullopt);

    const QString source = put(QStringLiteral("source/resources/MacShortcutsKnowledge.md"));
    EXPECT_EQ(MacShortcutKnowledgeBase::findMarkdownURL(places), source);
    EXPECT_EQ(MacShortcutKnowledgeBase(source).entries().size(), 1);
}

TEST_F(KnowledgeFileLocationTest, NoPlacesFindNothing)
{
    EXPECT_EQ(MacShortcutKnowledgeBase::findMarkdownURL(MacShortcutKnowledgeBase::SearchPlaces{}), std::nullopt);
}

} // namespace
