#include "help/HelpContent.h"

namespace HelpContent {

namespace {

QList<HelpTopic> makeTopics()
{
    return {
        {QStringLiteral("第一次使用要允许哪些权限"),
         QStringLiteral("问答需要麦克风和语音识别权限；闯关录屏还需要屏幕录制权限。"),
         {QStringLiteral("启动时看到系统弹窗，请点“允许”。"),
          QStringLiteral("如果之前点过“不允许”，打开“系统设置 > 隐私与安全性”。"),
          QStringLiteral("在“麦克风”“语音识别”“屏幕录制”里找到“柚柚”，并打开开关。")},
         QStringLiteral("屏幕录制权限修改后，通常要退出 App 再重新打开才会生效。")},
        {QStringLiteral("麦克风没有声音"),
         QStringLiteral("先确认系统收到了麦克风声音，再检查 App 权限。"),
         {QStringLiteral("确认 Mac 没有静音，麦克风也没有被其他 App 占用。"),
          QStringLiteral("打开“系统设置 > 声音 > 输入”，说话时观察输入音量有没有变化。"),
          QStringLiteral("打开“系统设置 > 隐私与安全性 > 麦克风”，允许“柚柚”使用麦克风。"),
          QStringLiteral("回到 App，重新按快捷键开始说话。")},
         QStringLiteral("如果输入音量一直不动，可以换一个麦克风或拔插耳机后再试。")},
        {QStringLiteral("语音识别不了或断网"),
         QStringLiteral("默认使用增强识别，需要网络和后台的识别服务；用不了时 App "
                        "会改用系统识别，两种都用不了时可以直接输入问题。"),
         {QStringLiteral("断网时不需要手动修改“识别方式”，直接正常说话即可；电脑上有系统识别时会自动改用它。"),
          QStringLiteral("看到“这台电脑上暂时没有可用的中文语音识别，请直接输入问题。”时，在“你说：”下面的输入框里打字"
                         "，按回车发送。"),
          QStringLiteral("网络恢复后，下一次录音会继续使用原来的识别设置。")},
         QStringLiteral(
             "识别出文字后，生成 AI "
             "回答仍然需要网络。系统识别要求电脑上装有中文语音识别模型，没有时请用增强识别或直接输入问题。")},
        {QStringLiteral("截图保存到哪里"),
         QStringLiteral("macOS 的截图默认保存到桌面，文件名通常以“截屏”或“屏幕快照”开头。"),
         {QStringLiteral("先在桌面查看有没有刚生成的截图文件。"),
          QStringLiteral("按 Command + Shift + 5 打开截图工具栏。"),
          QStringLiteral("点“选项 > 存储到”，可以改成文稿、剪贴板或其他位置。"),
          QStringLiteral("如果希望每次自己选择位置，可以在“存储到”里选择“其他位置”。")},
         std::nullopt},
        {QStringLiteral("录屏为什么会失败"),
         QStringLiteral("macOS 要求 App 单独获得“屏幕录制”权限，开关打开后还要重新启动 App。"),
         {QStringLiteral("打开“系统设置 > 隐私与安全性 > 屏幕录制”。"), QStringLiteral("找到“柚柚”，打开右侧开关。"),
          QStringLiteral("完全退出 App，再重新打开。"),
          QStringLiteral("按 Command + Shift + 5 检查录屏工具栏是否正常出现。")},
         QStringLiteral("如果系统提示需要重新打开 App 才能录制，请先退出当前窗口再启动。")},
        {QStringLiteral("为什么有时改成系统语音"),
         QStringLiteral("增强语音需要登录账号并连上网络，只要缺少其中一样，App 就会自动改用系统语音朗读。"),
         {QStringLiteral("网络不可用或增强语音连接失败时，也会自动切到系统语音。")},
         std::nullopt},
        {QStringLiteral("提示网络不可用怎么办"),
         QStringLiteral("先检查 Wi-Fi 或网线是否连好；只是断一次网，并不会让你退出登录。"),
         {QStringLiteral("检查 Wi-Fi、路由器或网线，确认其他网页可以正常打开。"),
          QStringLiteral("网络恢复后直接再问一次，不需要重新登录或重启 App。"),
          QStringLiteral("如果只是识别出文字后回答失败，这说明语音识别已完成，但生成回答需要网络。")},
         QStringLiteral("连续断网时不需要反复退出登录，等网络恢复后重试即可。")},
        {QStringLiteral("窗口挡住别的软件怎么办"),
         QStringLiteral("主窗口和闯关窗口默认一直显示在最前面，点窗口上的图钉按钮就能取消置顶。"),
         {QStringLiteral(
              "找到窗口最上面那一行最右边的图钉按钮：那一行左边是红黄绿三个圆点，中间写着“柚柚”或“快捷键闯关”。"
              "先不用点它，鼠标停上去会说明当前状态。"),
          QStringLiteral("图钉是实心、按钮高亮时表示置顶：窗口会一直浮在别的软件上面，你切到访达操作也能看着照做。"),
          QStringLiteral("再点一下取消置顶：窗口变成普通窗口，你点别的软件它就会被盖住，不再挡路。"),
          QStringLiteral("顶部菜单栏的小图标菜单里也有“窗口置顶”，作用一样，勾选表示开着。")},
         QStringLiteral("置顶开关会一直记住，下次打开 App 仍然照旧；登录窗口和帮助中心不受它影响。")},
    };
}

} // namespace

const QList<HelpTopic>& topics()
{
    static const QList<HelpTopic> all = makeTopics();
    return all;
}

StyledText attributedContent(const HelpTopic& topic)
{
    using Weight = StyledRun::Weight;
    using Color = StyledRun::Color;
    StyledText text;
    text.append({topic.title + QLatin1Char('\n'), 22, Weight::semibold, Color::label});
    text.append({topic.summary + QStringLiteral("\n\n"), 14, Weight::regular, Color::secondaryLabel});
    if (!topic.steps.isEmpty()) {
        text.append({QStringLiteral("处理步骤\n"), 13, Weight::semibold, Color::label});
        for (int i = 0; i < topic.steps.size(); ++i) {
            text.append({QString::number(i + 1) + QStringLiteral(". ") + topic.steps[i] + QLatin1Char('\n'), 14,
                         Weight::regular, Color::label});
        }
    }
    if (topic.note) text.append({QStringLiteral("\n提示\n") + *topic.note, 13, Weight::medium, Color::systemOrange});
    return text;
}

QString searchableText(const QList<HelpTopic>& topics)
{
    QStringList parts;
    for (const HelpTopic& topic : topics) {
        parts << topic.title << topic.summary << topic.steps;
        if (topic.note) parts << *topic.note;
    }
    return parts.join(QLatin1Char(' '));
}

const QStringList& requiredKeywords()
{
    static const QStringList words{QStringLiteral("麦克风"), QStringLiteral("语音识别"), QStringLiteral("截图"),
                                   QStringLiteral("录屏"),   QStringLiteral("系统语音"), QStringLiteral("网络"),
                                   QStringLiteral("置顶")};
    return words;
}

QStringList missingKeywords(const QList<HelpTopic>& topics)
{
    const QString text = searchableText(topics);
    QStringList missing;
    for (const QString& word : requiredKeywords()) {
        if (!text.contains(word)) missing << word;
    }
    return missing;
}

} // namespace HelpContent
