#include "backend/LegalDocuments.h"
#include "backend/widgets/LoginWindowController.h"

#include "platform/BundleInfo.h"
#include "platform/testing/VirtualClock.h"
#include "support/TestHelpers.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Color = WindowStyle::Color;

class LoginWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = VirtualClock::create();
        login = std::make_unique<LoginWindowController>(clock, clock->mainQueue());
        login->onRequestCode = [this](const QString& email) { requested << email; };
        login->onSubmitCode = [this](const QString& email, const QString& code) { submitted << email + "|" + code; };
        login->onEnterApp = [this] { ++entered; };
    }

    bool statusIsError() const
    {
        return WindowStyle::textColor(login->statusLabel) == WindowStyle::color(Color::systemRed);
    }

    std::shared_ptr<VirtualClock> clock;
    std::unique_ptr<LoginWindowController> login;
    QStringList requested, submitted;
    int entered = 0;
};

TEST_F(LoginWindowTest, StartsAtTheLoginStepWithItsTexts)
{
    EXPECT_EQ(login->headingLabel->text(), QStringLiteral("登录 / 注册"));
    EXPECT_EQ(login->subtitleLabel->text(),
              QStringLiteral("输入邮箱，收验证码就能进。第一次用会自动创建账号，不用记密码。"));
    EXPECT_EQ(login->emailField->placeholderText(), QStringLiteral("用来收验证码"));
    EXPECT_EQ(login->codeField->placeholderText(), QStringLiteral("邮件里的 6 位数字"));
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("获取验证码"));
    EXPECT_EQ(login->submitButton->text(), QStringLiteral("登录 / 注册"));
    EXPECT_EQ(login->agreementCheckbox->text(), QStringLiteral("我已阅读并同意"));
    EXPECT_FALSE(login->agreementCheckbox->isChecked());
    EXPECT_EQ(login->termsButton->text(), QStringLiteral("《用户协议》"));
    EXPECT_EQ(login->privacyButton->text(), QStringLiteral("《隐私政策》"));
    EXPECT_EQ(login->browseButton->text(), QStringLiteral("先看看课程"));
    EXPECT_EQ(login->statusLabel->text(), QString());
}

TEST_F(LoginWindowTest, InputIsCheckedBeforeAnythingIsSent)
{
    enum class Press { requestCode, submit };
    struct Case {
        const char* name;
        const char* email;
        const char* code;
        bool consent;
        Press press;
        const char* status; // null: passes the check
    };
    const Case cases[] = {
        {"empty e-mail", "", "", true, Press::requestCode, "请先填邮箱。"},
        {"spaces only", "  \t ", "", true, Press::requestCode, "请先填邮箱。"},
        {"no consent", "a@b.cn", "", false, Press::requestCode, "请先勾选同意《用户协议》和《隐私政策》。"},
        {"code request", " a@b.cn\n", "", true, Press::requestCode, nullptr},
        {"missing code", "a@b.cn", "  ", true, Press::submit, "邮箱和验证码都要填。"},
        {"missing e-mail", "", "123456", true, Press::submit, "邮箱和验证码都要填。"},
        {"submit without consent", "a@b.cn", "123456", false, Press::submit,
         "请先勾选同意《用户协议》和《隐私政策》。"},
        {"submit", " a@b.cn ", " 12 ", true, Press::submit, nullptr}, // length is the backend's to judge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requested.clear();
        submitted.clear();
        login->resetToLoginStep();
        login->emailField->setText(QString::fromUtf8(c.email));
        login->codeField->setText(QString::fromUtf8(c.code));
        login->agreementCheckbox->setChecked(c.consent);
        (c.press == Press::requestCode ? login->requestCodeButton : login->submitButton)->click();
        if (c.status) {
            EXPECT_EQ(login->statusLabel->text(), QString::fromUtf8(c.status));
            EXPECT_TRUE(statusIsError());
            EXPECT_TRUE(requested.isEmpty());
            EXPECT_TRUE(submitted.isEmpty());
        } else if (c.press == Press::requestCode) {
            EXPECT_EQ(requested, QStringList{QStringLiteral("a@b.cn")});
        } else {
            EXPECT_EQ(submitted, QStringList{QStringLiteral("a@b.cn|12")});
        }
    }
}

TEST_F(LoginWindowTest, CountdownRetitlesEverySecondAndReleasesTheButtonAtTheEnd)
{
    login->startCodeCountdown(60);
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("60 秒后重发"));
    EXPECT_FALSE(login->requestCodeButton->isEnabled());

    clock->advance(1.0);
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("59 秒后重发"));
    EXPECT_FALSE(login->requestCodeButton->isEnabled());

    clock->advance(57.0);
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("2 秒后重发"));
    clock->advance(1.0);
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("1 秒后重发"));
    EXPECT_FALSE(login->requestCodeButton->isEnabled());

    clock->advance(1.0);
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(login->requestCodeButton->isEnabled());
    EXPECT_EQ(login->codeCountdown(), 0);
    EXPECT_EQ(clock->pendingCount(), 0u) << "the timer keeps running after the countdown";
}

TEST_F(LoginWindowTest, BusyStateNeverReleasesTheButtonDuringACountdown)
{
    login->setBusy(true);
    EXPECT_FALSE(login->requestCodeButton->isEnabled());
    login->setBusy(false);
    EXPECT_TRUE(login->requestCodeButton->isEnabled());

    login->setBusy(true);
    login->startCodeCountdown(60);
    login->setBusy(false);
    EXPECT_FALSE(login->requestCodeButton->isEnabled());
    clock->advance(30);
    login->setBusy(false);
    EXPECT_FALSE(login->requestCodeButton->isEnabled());
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("30 秒后重发"));

    // A countdown that ends while a call is still running leaves it to setBusy(false).
    login->setBusy(true);
    clock->advance(30);
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("获取验证码"));
    EXPECT_FALSE(login->requestCodeButton->isEnabled());
    login->setBusy(false);
    EXPECT_TRUE(login->requestCodeButton->isEnabled());
}

TEST_F(LoginWindowTest, StoppingOrRestartingTheCountdownLeavesNoStrayTicks)
{
    login->startCodeCountdown(60);
    clock->advance(10);
    login->startCodeCountdown(60); // a second code was sent
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("60 秒后重发"));
    clock->advance(1);
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("59 秒后重发"));

    login->stopCodeCountdown();
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("获取验证码"));
    EXPECT_EQ(login->codeCountdown(), 0);
    clock->advance(120);
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("获取验证码"));
}

TEST_F(LoginWindowTest, LeavingWithoutSigningInEntersTheProgramOnce)
{
    login->browseButton->click();
    EXPECT_EQ(entered, 1);

    login->showWindow();
    login->startCodeCountdown(60);
    EXPECT_TRUE(login->panel->close());
    EXPECT_EQ(entered, 2);
    EXPECT_FALSE(login->isWindowVisible());
    EXPECT_EQ(login->codeCountdown(), 0) << "closing stops the countdown";
    EXPECT_EQ(login->requestCodeButton->text(), QStringLiteral("获取验证码"));

    // The program hiding the window after a sign-in is not the user leaving.
    login->showWindow();
    login->hideOnPurpose();
    EXPECT_FALSE(login->isWindowVisible());
    EXPECT_EQ(entered, 2);
    EXPECT_FALSE(login->isHidingOnPurpose());

    // Shown again later (after a logout), a user close enters the program again.
    login->showWindow();
    login->panel->close();
    EXPECT_EQ(entered, 3);
}

TEST_F(LoginWindowTest, QuittingTheProgramIsNotLeavingTheWindow)
{
    // A quit closes every window first; the login window must not take that
    // for the user leaving it (it would log so and show the main window).
    login->showWindow();
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_FALSE(login->isWindowVisible()) << "the quit did not close the window";
    EXPECT_EQ(entered, 0);

    // Once that loop has ended, a close is the user's again.
    login->showWindow();
    login->panel->close();
    EXPECT_EQ(entered, 1);
}

TEST_F(LoginWindowTest, ResetShowsTheMessageAndFillsTheEmail)
{
    login->setStatus(QStringLiteral("正在发送验证码…"), false);
    EXPECT_FALSE(statusIsError());
    login->resetToLoginStep(QStringLiteral("登录已过期，请重新登录。"), true, QStringLiteral("me@example.com"));
    EXPECT_EQ(login->statusLabel->text(), QStringLiteral("登录已过期，请重新登录。"));
    EXPECT_TRUE(statusIsError());
    EXPECT_EQ(login->emailField->text(), QStringLiteral("me@example.com"));

    login->resetToLoginStep();
    EXPECT_EQ(login->statusLabel->text(), QString());
    EXPECT_FALSE(statusIsError());
    EXPECT_EQ(login->emailField->text(), QStringLiteral("me@example.com")) << "no e-mail given: the field is kept";
}

TEST_F(LoginWindowTest, DocumentsOpenInOneWindowAtATime)
{
    login->termsButton->click();
    QPointer<QWidget> first = login->documentWindow();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("用户协议"));
    EXPECT_TRUE(login->documentTextView()->isReadOnly());
    EXPECT_TRUE(login->documentTextView()->toPlainText().startsWith(QStringLiteral("《用户协议》")));

    login->privacyButton->click();
    EXPECT_EQ(login->documentWindow(), first.data());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("隐私政策"));
    EXPECT_TRUE(login->documentTextView()->toPlainText().startsWith(QStringLiteral("《隐私政策》")));

    int documentWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("legalDocumentWindow") && w->isVisible()) ++documentWindows;
    EXPECT_EQ(documentWindows, 1);
    first->close();
}

// A bundle folder with the given Info.json keys.
FileBundleInfo bundleWith(const QJsonObject& keys)
{
    static QTemporaryDir root;
    static int count = 0;
    const QString path = root.filePath(QStringLiteral("Voxbee%1.app").arg(++count));
    TestHelpers::writeFile(path + QStringLiteral("/Info.json"), QJsonDocument(keys).toJson());
    return FileBundleInfo(path);
}

TEST(LegalDocumentsTest, NameTheOperatorOrThePlaceholderAndEndWithAContact)
{
    struct Case {
        QJsonObject keys;
        QString expectedOperator;
    };
    const Case cases[] = {
        {{}, QStringLiteral("【发布前请填写运营者名称】")},
        {{{QStringLiteral("LegalOperatorName"), QStringLiteral("   ")}}, QStringLiteral("【发布前请填写运营者名称】")},
        {{{QStringLiteral("LegalOperatorName"), 42}}, QStringLiteral("【发布前请填写运营者名称】")},
        {{{QStringLiteral("LegalOperatorName"), QStringLiteral("杭州柚子科技有限公司")}},
         QStringLiteral("杭州柚子科技有限公司")},
    };
    for (const Case& c : cases) {
        const FileBundleInfo bundle = bundleWith(c.keys);
        EXPECT_EQ(LegalDocuments::operatorName(bundle), c.expectedOperator);
        for (const QString& text : {LegalDocuments::terms(bundle), LegalDocuments::privacyPolicy(bundle)}) {
            EXPECT_TRUE(text.contains(QStringLiteral("运营者：") + c.expectedOperator)) << text.left(40).toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("更新日期：2026 年 10 月 7 日")));
            const QString lastLine = text.trimmed().section(QLatin1Char('\n'), -1);
            EXPECT_TRUE(lastLine.contains(LegalDocuments::defaultContactEmail)) << lastLine.toStdString();
        }
    }
}

TEST(LegalDocumentsTest, CoverTheSubjectsUsersAgreeTo)
{
    const FileBundleInfo bundle = bundleWith({});
    const QString terms = LegalDocuments::terms(bundle);
    for (const char* subject :
         {"柚柚", "快捷键", "人工智能", "语音识别", "语音合成", "验证码", "不设置密码", "你的义务"})
        EXPECT_TRUE(terms.contains(QString::fromUtf8(subject))) << subject;
    const QString privacy = LegalDocuments::privacyPolicy(bundle);
    for (const char* subject : {"账号邮箱", "你的问题", "录音", "诊断信息", "用于"})
        EXPECT_TRUE(privacy.contains(QString::fromUtf8(subject))) << subject;
}

} // namespace
