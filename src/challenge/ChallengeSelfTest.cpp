#include "challenge/ChallengeSelfTest.h"

#include "challenge/ChallengeController.h"
#include "challenge/FolderSnapshot.h"
#include "challenge/LessonSimulation.h"
#include "challenge/LevelVerifier.h"
#include "challenge/SandboxLessonCatalog.h"
#include "challenge/SandboxManager.h"
#include "platform/DesktopAutomation.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QVariantMap>

#include <cstdio>
#include <memory>

namespace {

// Opens nothing: the self-test must not put windows on the learner's screen
// or move anything to the learner's Trash.
class QuietAutomation : public DesktopAutomation {
public:
    Result<qint64, QString> revealFolder(const QString&, std::optional<qint64> reuse) override
    {
        return Result<qint64, QString>::success(reuse.value_or(++m_lastID));
    }
    Result<qint64, QString> openFolderWindow(const QString&) override
    {
        return Result<qint64, QString>::success(++m_lastID);
    }
    bool openFolderWithDefaultHandler(const QString&) override { return true; }
    Result<Unit, QString> closeFolderWindows(const QList<qint64>&) override
    {
        return Result<Unit, QString>::success({});
    }
    bool hasTextEditor() const override { return true; }
    Result<Unit, QString> openTextDocument(const QString&) override { return Result<Unit, QString>::success({}); }
    bool isTextEditorRunning() const override { return false; }
    Result<Unit, QString> closeTextDocuments(const QStringList&) override { return Result<Unit, QString>::success({}); }
    Result<Unit, QString> moveToTrash(const QString&) override
    {
        return Result<Unit, QString>::failure(QStringLiteral("自检不使用废纸篓"));
    }

private:
    qint64 m_lastID = 0;
};

class ScratchSettings : public Settings {
public:
    QVariant value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString& key, const QVariant& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }

private:
    QVariantMap m_values;
};

class ScratchPaths : public Paths {
public:
    explicit ScratchPaths(QString root) : m_root(std::move(root)) {}
    QString home() const override { return m_root; }
    QString logFolder() const override { return m_root; }
    QString applicationSupport() const override { return m_root; }
    QString desktop() const override { return m_root; }
    QString documents() const override { return m_root; }
    QString temporary() const override { return m_root; }

private:
    QString m_root;
};

class Report {
public:
    void pass(const QString& line) { print(QStringLiteral("✅ ") + line); }
    void fail(const QString& line)
    {
        ++m_failures;
        print(QStringLiteral("❌ ") + line);
    }
    int failures() const { return m_failures; }
    static void print(const QString& line)
    {
        std::puts(line.toUtf8().constData());
        std::fflush(stdout);
    }

private:
    int m_failures = 0;
};

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QStringList rootEntries(const QString& root)
{
    QStringList names = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

void checkStructure(Report& report)
{
    const auto& units = SandboxLessonCatalog::allUnits();
    QSet<QString> folders;
    QSet<int> ids;
    QStringList duplicates;
    bool complete = units.size() == 7;
    for (int u = 0; u < units.size(); ++u) {
        const LessonUnit& unit = units[u];
        if (unit.id != u + 1 || unit.lessons.isEmpty() || unit.title.isEmpty()) complete = false;
        for (int l = 0; l < unit.lessons.size(); ++l) {
            const Lesson& lesson = unit.lessons[l];
            if (lesson.folderName.isEmpty() || lesson.folderName.contains(QLatin1Char('/')) || lesson.number != l + 1 ||
                lesson.id != unit.id * 100 + lesson.number) {
                complete = false;
            }
            if (folders.contains(lesson.folderName)) duplicates.append(lesson.folderName);
            if (ids.contains(lesson.id)) duplicates.append(QString::number(lesson.id));
            folders.insert(lesson.folderName);
            ids.insert(lesson.id);
        }
    }
    if (SandboxLessonCatalog::allLessons().size() != 36) complete = false;
    if (!duplicates.isEmpty())
        report.fail(QStringLiteral("结构：课程文件夹名重复：") + duplicates.join(QStringLiteral("、")));
    if (complete && duplicates.isEmpty()) {
        report.pass(QStringLiteral("结构：每个单元和课程都有独立文件夹"));
    } else if (!complete) {
        report.fail(QStringLiteral("结构：每个单元和课程都有独立文件夹（编号或文件夹名不完整）"));
    }
}

// What the learner sees and hears in challenge mode must not give the way away.
void checkChallengeTexts(Report& report, SandboxManager& sandbox)
{
    int leaks = 0;
    for (const Lesson& lesson : SandboxLessonCatalog::allLessons()) {
        const auto folder = sandbox.prepare(lesson, false);
        const QString file =
            folder ? readText(*folder + QLatin1Char('/') + SandboxManager::instructionsFileName()) : QString();
        const QStringList shown = {QStringLiteral("目标：") + lesson.goal, file,
                                   ChallengeController::spokenQuestion(lesson, ChallengeMode::challenge)};
        for (const QString& text : shown) {
            QStringList given;
            if (text.contains(lesson.steps)) given.append(QStringLiteral("做法"));
            if (text.contains(lesson.spokenSteps)) given.append(QStringLiteral("朗读做法"));
            if (text.contains(lesson.shortcut)) given.append(QStringLiteral("快捷键"));
            if (text.contains(QStringLiteral("做法："))) given.append(QStringLiteral("做法段落"));
            if (!given.isEmpty()) {
                ++leaks;
                report.fail(QStringLiteral("挑战模式题面泄露：") + lesson.folderName + QStringLiteral("（") +
                            given.join(QStringLiteral("、")) + QStringLiteral("）"));
                break;
            }
        }
        // The learning-mode file, by contrast, carries the steps.
        const auto learning = sandbox.prepare(lesson, true);
        const QString learningFile =
            learning ? readText(*learning + QLatin1Char('/') + SandboxManager::instructionsFileName()) : QString();
        if (!learningFile.contains(QStringLiteral("做法：") + lesson.steps)) {
            ++leaks;
            report.fail(QStringLiteral("学习模式说明缺少做法：") + lesson.folderName);
        }
    }
    if (leaks == 0) report.pass(QStringLiteral("挑战模式题面：没有泄露做法或快捷键"));
}

void checkInstructionHints(Report& report, SandboxManager& sandbox)
{
    int missing = 0;
    for (const Lesson& lesson : SandboxLessonCatalog::allLessons()) {
        const auto folder = sandbox.prepare(lesson, false);
        if (!folder) {
            ++missing;
            report.fail(QStringLiteral("判定说明：缺少提示（课程文件夹没有布置出来）：") + lesson.folderName);
            continue;
        }
        const QString file = readText(*folder + QLatin1Char('/') + SandboxManager::instructionsFileName());
        if (const auto note = lesson.judgementNote(); note && !file.contains(QStringLiteral("判定说明：") + *note)) {
            ++missing;
            report.fail(QStringLiteral("判定说明：缺少提示：") + lesson.folderName);
        }
        if (lesson.applicabilityNote && !file.contains(QStringLiteral("适用范围：") + *lesson.applicabilityNote)) {
            ++missing;
            report.fail(QStringLiteral("适用范围：缺少提示：") + lesson.folderName);
        }
    }
    if (missing == 0) report.pass(QStringLiteral("说明文件：判定说明和适用范围提示齐全"));
}

void checkCleanup(Report& report, SandboxManager& sandbox, const QString& root)
{
    const auto& lessons = SandboxLessonCatalog::allLessons();
    for (const Lesson& lesson : lessons)
        sandbox.prepare(lesson, true);
    // The learner's own files in the root are never touched.
    const QString ownFile = QStringLiteral("我的笔记.txt");
    QFile own(root + QLatin1Char('/') + ownFile);
    own.open(QIODevice::WriteOnly);
    own.close();
    const Lesson& kept = lessons[5];
    sandbox.removeLessonFolders(&kept);
    QStringList expected = {kept.folderName, ownFile};
    expected.sort();
    const QStringList left = rootEntries(root);
    if (left == expected) {
        report.pass(QStringLiteral("清理：自动收拾后只剩当前课程和学员自己的文件"));
    } else {
        report.fail(QStringLiteral("清理：自动收拾后剩下") + left.join(QStringLiteral("、")) +
                    QStringLiteral("，期望只剩") + expected.join(QStringLiteral("、")));
    }
    sandbox.removeLessonFolders(nullptr);
    QFile::remove(root + QLatin1Char('/') + ownFile);
}

void checkLessons(Report& report, SandboxManager& sandbox)
{
    LevelVerifier verifier;
    int automaticPassed = 0;
    int automaticCount = 0;
    for (const Lesson& lesson : SandboxLessonCatalog::allLessons()) {
        if (lesson.isManual()) {
            if (!lesson.checks.isEmpty())
                report.fail(lesson.folderName + QStringLiteral("：手动确认课不应包含自动判定条件"));
            continue;
        }
        ++automaticCount;
        const auto folder = sandbox.prepare(lesson, false);
        if (!folder) {
            report.fail(lesson.folderName + QStringLiteral("：模拟操作失败（课程文件夹没有布置出来）"));
            continue;
        }
        const QString observed = sandbox.observationURL(lesson, *folder);
        const FolderSnapshot baseline = FolderSnapshot::capture(observed);
        verifier.start(lesson);
        if (lesson.checks.isEmpty() || verifier.evaluate(lesson, observed, baseline)) {
            report.fail(lesson.folderName + QStringLiteral("：还没操作就判过关了"));
            continue;
        }
        const auto phases = LessonSimulation::correctAction(lesson.id);
        bool simulated = !phases.isEmpty();
        bool passed = false;
        for (const auto& phase : phases) {
            if (!phase(*folder, observed)) {
                simulated = false;
                break;
            }
            passed = verifier.evaluate(lesson, observed, baseline);
        }
        if (!simulated) {
            report.fail(lesson.folderName + QStringLiteral("：模拟操作失败"));
        } else if (!passed) {
            report.fail(lesson.folderName + QStringLiteral("：模拟正确操作后仍未过关"));
        } else {
            ++automaticPassed;
        }
    }
    if (automaticPassed == automaticCount) {
        report.pass(QStringLiteral("判定：") + QString::number(automaticCount) +
                    QStringLiteral(" 个自动判定课程操作前不过关、模拟正确操作后过关"));
    }
}

} // namespace

namespace ChallengeSelfTest {

int run(const QStringList&)
{
    Report report;
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/challenge-self-test-XXXXXX"));
    if (!scratch.isValid()) {
        report.fail(QStringLiteral("无法创建临时练习目录：") + scratch.errorString());
        Report::print(QStringLiteral("自检未通过"));
        return 1;
    }
    // The root is one level down, so the Desktop lessons watch a folder that
    // holds nothing but the practice folders.
    const QString root =
        QFileInfo(scratch.path()).canonicalFilePath() + QLatin1Char('/') + SandboxManager::rootFolderName();
    QDir().mkpath(root);
    SandboxManager sandbox(std::make_shared<QuietAutomation>(), std::make_shared<ScratchSettings>(),
                           std::make_shared<ScratchPaths>(scratch.path()), root);

    checkStructure(report);
    checkChallengeTexts(report, sandbox);
    checkInstructionHints(report, sandbox);
    checkCleanup(report, sandbox, root);
    sandbox.removeLessonFolders(nullptr);
    checkLessons(report, sandbox);

    if (report.failures() == 0) {
        Report::print(QStringLiteral("自检全部通过"));
        return 0;
    }
    Report::print(QStringLiteral("自检未通过：") + QString::number(report.failures()) + QStringLiteral(" 项失败"));
    return 1;
}

} // namespace ChallengeSelfTest
