#include "app/WindowPinSelfTest.h"
#include "platform/linux/QtSettings.h"
#include "platform/NotificationCenter.h"
#include "platform/testing/MemorySettings.h"
#include "ui/TitlebarPin.h"
#include "ui/WindowPinPreference.h"
#include "ui/WindowStyle.h"

#include <QBoxLayout>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class NotificationCount {
public:
    NotificationCount()
    {
        m_token =
            NotificationCenter::shared().addObserver(WindowPinPreference::didChangeNotification, [this] { ++count; });
    }
    ~NotificationCount() { NotificationCenter::shared().removeObserver(m_token); }
    int count = 0;

private:
    NotificationCenter::Token m_token;
};

TEST(WindowPinPreferenceTest, PinnedUnlessStoredOffAndNotifiesOnlyOnChange)
{
    MemorySettings settings;
    NotificationCount posted;
    EXPECT_FALSE(WindowPinPreference::isStored(settings));
    EXPECT_TRUE(WindowPinPreference::isPinned(settings));

    WindowPinPreference::setPinned(settings, true); // already so
    EXPECT_EQ(posted.count, 0);
    EXPECT_FALSE(WindowPinPreference::isStored(settings));

    WindowPinPreference::setPinned(settings, false);
    EXPECT_EQ(posted.count, 1);
    EXPECT_EQ(settings.optionalBool(WindowPinPreference::key), false);
    EXPECT_FALSE(WindowPinPreference::isPinned(settings));
    WindowPinPreference::setPinned(settings, false);
    EXPECT_EQ(posted.count, 1);

    WindowPinPreference::reset(settings);
    EXPECT_EQ(posted.count, 2);
    EXPECT_FALSE(WindowPinPreference::isStored(settings));
    EXPECT_TRUE(WindowPinPreference::isPinned(settings));
}

TEST(WindowPinPreferenceTest, ReadsBackFromTheNativeSettingsFile)
{
    {
        QtSettings settings;
        WindowPinPreference::setPinned(settings, false);
        settings.sync();
    }
    QtSettings reopened;
    EXPECT_TRUE(WindowPinPreference::isStored(reopened));
    EXPECT_FALSE(WindowPinPreference::isPinned(reopened));
    WindowPinPreference::reset(reopened);
    reopened.sync();
}

TEST(TitlebarPinTest, ButtonShowsTheStateInImageAndTooltip)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QWidget* bar = TitlebarPin::makeTopBar(&window);
    layout->addWidget(bar);
    int presses = 0;
    QToolButton* button = TitlebarPin::makeButton(&window, [&] { ++presses; });
    TitlebarPin::install(button, bar);
    EXPECT_EQ(button->window(), &window);
    EXPECT_EQ(button->size(), QSize(24, 24));
    EXPECT_EQ(button->parentWidget()->size(), QSize(32, 28));

    TitlebarPin::apply(&window, button, false);
    const QImage unpinned = button->icon().pixmap(16).toImage();
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(WindowStyle::windowLevel(&window), 0);
    TitlebarPin::apply(&window, button, true);
    const QImage pinned = button->icon().pixmap(16).toImage();
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(WindowStyle::windowLevel(&window), 3);
    EXPECT_NE(pinned, unpinned) << "pinned and unpinned look alike";

    // A press asks for the change; the state follows the preference, not the click.
    button->click();
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(button->isChecked());
}

TEST(WindowPinSelfTestTest, FailsForAWindowWithoutItsPinButton)
{
    MemorySettings settings;
    QWidget window;
    QWidget elsewhere;
    auto* stray = TitlebarPin::makeButton(&elsewhere, {});
    TitlebarPin::update(stray, true);
    EXPECT_EQ(WindowPinSelfTest::check(settings, {{QStringLiteral("主窗口"), &window, nullptr}}),
              QStringLiteral("窗口置顶自检失败：主窗口没有找到图钉按钮"));
    EXPECT_EQ(WindowPinSelfTest::check(settings, {{QStringLiteral("闯关窗口"), &window, stray}}),
              QStringLiteral("窗口置顶自检失败：闯关窗口没有找到图钉按钮"));
}

TEST(WindowPinSelfTestTest, FailsForAWindowThatDoesNotFollowThePreference)
{
    MemorySettings settings;
    QWidget window;
    auto* bar = TitlebarPin::makeTopBar(&window);
    QToolButton* button = TitlebarPin::makeButton(&window, {});
    TitlebarPin::install(button, bar);
    TitlebarPin::update(button, false); // never applies a level
    EXPECT_EQ(WindowPinSelfTest::check(settings, {{QStringLiteral("主窗口"), &window, button}}),
              QStringLiteral("窗口置顶自检失败：开启置顶后主窗口不是浮动层"));

    WindowStyle::setWindowLevel(&window, 3, 257); // stuck on top
    EXPECT_EQ(WindowPinSelfTest::check(settings, {{QStringLiteral("主窗口"), &window, button}}),
              QStringLiteral("窗口置顶自检失败：关闭置顶后主窗口仍是浮动层"));
}

TEST(WindowPinSelfTestTest, RunPutsThePreferenceBackAsItFoundIt)
{
    for (const std::optional<bool> before :
         {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
        {
            QtSettings settings;
            if (before)
                settings.setBool(WindowPinPreference::key, *before);
            else
                settings.remove(WindowPinPreference::key);
            settings.sync();
        }
        EXPECT_EQ(WindowPinSelfTest::run(), 0);
        QtSettings after;
        EXPECT_EQ(WindowPinPreference::isStored(after), before.has_value());
        if (before) {
            EXPECT_EQ(WindowPinPreference::isPinned(after), *before);
        }
    }
}

} // namespace
