#include "platform/linux/XcbFrontmostApplication.h"
#include "platform/linux/XcbConnection.h"
#include "support/TestHelpers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace {

// Plays the window manager: creates client windows with the properties
// applications set and announces the active one on the root window.
class FakeWindowManager {
public:
    FakeWindowManager() : m_x(XcbConnection::open()) {}
    bool ok() const { return m_x != nullptr; }

    quint32 window(const QByteArray& wmClass, const QByteArray& title, quint32 pid)
    {
        const quint32 id = xcb_generate_id(m_x->connection());
        xcb_create_window(m_x->connection(), XCB_COPY_FROM_PARENT, id, m_x->root(), 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (!wmClass.isNull()) setProperty(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass);
        if (!title.isNull()) setProperty(id, m_x->internAtom("_NET_WM_NAME"), m_x->internAtom("UTF8_STRING"), 8, title);
        if (pid)
            setProperty(id, m_x->internAtom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        QByteArray(reinterpret_cast<const char*>(&pid), 4));
        m_x->flush();
        return id;
    }

    void activate(quint32 window)
    {
        setProperty(m_x->root(), m_x->internAtom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32,
                    QByteArray(reinterpret_cast<const char*>(&window), 4));
        m_x->flush();
    }

private:
    void setProperty(quint32 window, quint32 atom, quint32 type, quint8 format, const QByteArray& data)
    {
        const quint32 units = format == 32 ? data.size() / 4 : data.size();
        xcb_change_property(m_x->connection(), XCB_PROP_MODE_REPLACE, window, atom, type, format, units,
                            data.constData());
    }

    std::unique_ptr<XcbConnection> m_x;
};

TEST(XcbFrontmostApplicationTest, ReportsEachNewActiveWindowByClassOrTitleButNotOurOwn)
{
    if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless X server of make test";
    FakeWindowManager wm;
    ASSERT_TRUE(wm.ok());
    const quint32 ownPid = 4242;
    XcbFrontmostApplication frontmost(ownPid);
    QList<ActivatedApplication> reports;
    frontmost.onActivate = [&](const ActivatedApplication& app) { reports << app; };
    frontmost.startObserving();

    const quint32 editor = wm.window(QByteArray("gedit\0Gedit\0", 12), "笔记.txt - gedit", 1001);
    const quint32 untitledClass = wm.window({}, "终端", 1002);
    const quint32 ours = wm.window(QByteArray("voxbee\0voxbee\0", 14), "柚柚", ownPid);
    const quint32 bare = wm.window({}, {}, 0);

    wm.activate(editor);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return reports.size() == 1; }));
    EXPECT_EQ(reports[0], (ActivatedApplication{QStringLiteral("Gedit"), QStringLiteral("Gedit"), 1001}));

    wm.activate(editor); // the same window again: no new report
    wm.activate(ours);   // our own window: never reported
    wm.activate(untitledClass);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports[1], (ActivatedApplication{QString(), QStringLiteral("终端"), 1002}));

    wm.activate(bare);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return reports.size() == 3; }));
    EXPECT_EQ(reports[2].localizedName, std::nullopt);

    frontmost.stopObserving();
    wm.activate(editor);
    TestHelpers::waitUntil([] { return false; }, 300);
    EXPECT_EQ(reports.size(), 3);
}

TEST(XcbFrontmostApplicationTest, ClassPartOfWmClass)
{
    EXPECT_EQ(XcbFrontmostApplication::classPart(QByteArray("navigator\0Firefox\0", 18)), QStringLiteral("Firefox"));
    EXPECT_EQ(XcbFrontmostApplication::classPart(QByteArray("only-instance")), QString());
    EXPECT_EQ(XcbFrontmostApplication::classPart({}), QString());
}

TEST(XcbFrontmostApplicationTest, WithoutAnXServerNothingIsReported)
{
    XcbFrontmostApplication frontmost(1, QByteArrayLiteral(":987"));
    bool reported = false;
    frontmost.onActivate = [&](const ActivatedApplication&) { reported = true; };
    frontmost.startObserving();
    frontmost.stopObserving();
    EXPECT_FALSE(reported);
}

} // namespace
