#include "platform/linux/DesktopEntry.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopEntry, execLinesBecomeCommands)
{
    const QString file = QStringLiteral("/home/学员/Mac快捷键闯关/第01课 复制文件");
    const struct {
        const char* exec;
        QStringList command;
    } cases[] = {
        {"nautilus --new-window %U", {"nautilus", "--new-window", file}},
        {"xfe", {"xfe", file}},
        {"gedit %F", {"gedit", file}},
        {"mousepad %f --line 1", {"mousepad", file, "--line", "1"}},
        {"app --icon %i %c %k %f", {"app", "--icon", file}},
        {"\"/opt/My Editor/bin/edit\" --title \"a \\\"b\\\"\" %f",
         {"/opt/My Editor/bin/edit", "--title", "a \"b\"", file}},
        {"env FOO=1%% run --file=%f", {"env", "FOO=1%", "run", "--file=" + file}},
        {"  spaced   out  %u  ", {"spaced", "out", file}},
        {"\"unterminated %f", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        DesktopEntry entry;
        entry.exec = QString::fromUtf8(c.exec);
        EXPECT_EQ(entry.commandFor(file), c.command) << c.exec;
    }
}

TEST(DesktopEntry, parsesTheMainGroupOnly)
{
    const auto entry = DesktopEntry::parse("# comment\n"
                                           "[Desktop Entry]\n"
                                           "Name=文本编辑器\n"
                                           "Exec=editor\\s--flag %F\n"
                                           "Terminal=false\n"
                                           "TryExec=editor\n"
                                           "[Desktop Action new-window]\n"
                                           "Exec=editor --new-window\n"
                                           "Terminal=true\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "文本编辑器");
    EXPECT_EQ(entry->exec, "editor --flag %F");
    EXPECT_EQ(entry->tryExec, "editor");
    EXPECT_FALSE(entry->terminal);
    EXPECT_FALSE(entry->hidden);

    EXPECT_FALSE(DesktopEntry::parse("[Desktop Action x]\nExec=foo\n"));
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nName=NoExec\n"));
    const auto terminal = DesktopEntry::parse("[Desktop Entry]\nExec=vim %F\nTerminal=true\nHidden=true\n");
    ASSERT_TRUE(terminal);
    EXPECT_TRUE(terminal->terminal);
    EXPECT_TRUE(terminal->hidden);
}

} // namespace
