#include "app/RunMode.h"

namespace RunModes {

const QList<std::pair<RunMode, QString>>& table()
{
    static const QList<std::pair<RunMode, QString>> modes = {
        {RunMode::challengeSelfTest, QStringLiteral("--challenge-self-test")},
        {RunMode::backendSelfTest, QStringLiteral("--backend-self-test")},
        {RunMode::helpSelfTest, QStringLiteral("--help-self-test")},
        {RunMode::voiceSelfTest, QStringLiteral("--voice-self-test")},
        {RunMode::windowPinSelfTest, QStringLiteral("--window-pin-self-test")},
        {RunMode::editingCommandSelfTest, QStringLiteral("--editing-command-self-test")},
        {RunMode::diagnosticsSelfTest, QStringLiteral("--diagnostics-self-test")},
        {RunMode::softwareUpdateSelfTest, QStringLiteral("--software-update-self-test")},
        {RunMode::renderScreenshots, QStringLiteral("--render-screenshots")},
        {RunMode::help, QStringLiteral("--help")},
        {RunMode::ask, QStringLiteral("--ask")},
        {RunMode::toggle, QStringLiteral("--toggle")},
    };
    return modes;
}

QString switchName(RunMode mode)
{
    for (const auto& [m, name] : table()) {
        if (m == mode) return name;
    }
    return {};
}

std::optional<RunMode> select(const QStringList& arguments)
{
    for (const auto& [mode, name] : table()) {
        if (arguments.contains(name)) return mode;
    }
    return std::nullopt;
}

bool needsWidgets(RunMode mode)
{
    switch (mode) {
    case RunMode::helpSelfTest:
    case RunMode::voiceSelfTest:
    case RunMode::windowPinSelfTest:
    case RunMode::editingCommandSelfTest:
    case RunMode::renderScreenshots:
        return true;
    default:
        return false;
    }
}

QString description(RunMode mode)
{
    switch (mode) {
    case RunMode::challengeSelfTest:
        return QStringLiteral("检查闯关练习：课程、练习文件夹和判定");
    case RunMode::backendSelfTest:
        return QStringLiteral("检查后台服务：登录、问答和语音接口");
    case RunMode::helpSelfTest:
        return QStringLiteral("检查帮助中心的内容和窗口");
    case RunMode::voiceSelfTest:
        return QStringLiteral("检查朗读：增强语音和系统语音");
    case RunMode::windowPinSelfTest:
        return QStringLiteral("检查窗口置顶");
    case RunMode::editingCommandSelfTest:
        return QStringLiteral("检查编辑命令（拷贝、粘贴、全选等）");
    case RunMode::diagnosticsSelfTest:
        return QStringLiteral("检查诊断记录和上传");
    case RunMode::softwareUpdateSelfTest:
        return QStringLiteral("检查软件更新的下载和校验");
    case RunMode::renderScreenshots:
        return QStringLiteral("把两个主要窗口画成图片，存到给定的文件夹");
    case RunMode::help:
        return QStringLiteral("显示这些选项");
    case RunMode::ask:
        return QStringLiteral("用已登录的账号提一个问题，把回答打印出来（不开窗口，不朗读）");
    case RunMode::toggle:
        return QStringLiteral("让正在运行的柚柚做一次全局快捷键的事：开始或结束录音");
    }
    return {};
}

QString usage()
{
    QString text = QStringLiteral("用法：voxbee [选项]\n不带选项时启动柚柚；已经在运行时只显示它的主窗口。\n\n");
    for (const auto& [mode, name] : table()) {
        const QString shown = mode == RunMode::ask ? name + QStringLiteral(" \"问题\"") : name;
        text += QStringLiteral("  ") + shown.leftJustified(30) + description(mode) + QLatin1Char('\n');
    }
    return text;
}

std::optional<QString> valueAfter(const QStringList& arguments, const QString& name)
{
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    return arguments.at(at + 1);
}

} // namespace RunModes
