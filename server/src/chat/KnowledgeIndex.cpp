#include "chat/KnowledgeIndex.h"

#include "knowledge/MacShortcutKnowledgeBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// BM25 with the usual constants; a title term counts as this many body terms.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
constexpr double kTitleRepeat = 4;
// Words every question carries, and pairs that straddle them or a rewritten
// phrase, say little about what is asked.
constexpr double kQuestionWordWeight = 0.15;
// A pair no entry has is mostly where two words meet ("制是" in 复制是哪个键);
// only a run of such pairs is a word the entries lack, and even that says
// less than a word they have.
constexpr double kJunctionWeight = 0.1;
constexpr double kUnknownWordWeight = 0.5;
// How much of the question a question word or a meeting pair is: next to
// nothing, however rare the pair (an idf of 1 is a common word's).
constexpr double kEdgeShare = 0.03;
// A rewritten spoken phrase names the topic: it weighs like two plain terms.
constexpr double kSpokenPhraseWeight = 2;
constexpr double kNamedKeysScore = 10;

bool isCjk(QChar c)
{
    return c.unicode() >= 0x3400 && c.unicode() <= 0x9fff;
}

bool isWordChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// Lower case, Chinese characters and Latin words kept, everything else one
// space; "wi-fi" is "wifi".
QString compact(const QString& text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar c = lower.at(i);
        if (isCjk(c) || isWordChar(c)) {
            out += c;
        } else if (c == u'-' && !out.isEmpty() && isWordChar(out.back()) && i + 1 < lower.size() &&
                   isWordChar(lower.at(i + 1))) {
            continue;
        } else if (!out.isEmpty() && out.back() != u' ') {
            out += u' ';
        }
    }
    return out.trimmed();
}

struct Token {
    QString text;
    qsizetype begin; // in the compact text
    qsizetype end;
};

std::vector<Token> tokenize(const QString& c)
{
    std::vector<Token> out;
    qsizetype i = 0;
    while (i < c.size()) {
        if (isWordChar(c.at(i))) {
            qsizetype j = i;
            while (j < c.size() && isWordChar(c.at(j)))
                ++j;
            out.push_back({c.mid(i, j - i), i, j});
            i = j;
        } else if (isCjk(c.at(i))) {
            qsizetype j = i;
            while (j < c.size() && isCjk(c.at(j)))
                ++j;
            if (j - i == 1) out.push_back({c.mid(i, 1), i, j});
            for (qsizetype k = i; k + 1 < j; ++k)
                out.push_back({c.mid(k, 2), k, k + 2});
            i = j;
        } else {
            ++i;
        }
    }
    return out;
}

// What beginners say, in the words the knowledge file uses.
const std::vector<std::pair<QString, QStringList>>& spokenPhrases()
{
    static const std::vector<std::pair<QString, QStringList>> table = [] {
        const char* const rows[][2] = {
            // screenshots and recordings
            {"截下来", "截图 截屏"},
            {"拍下来", "截图 截屏"},
            {"拍成图片", "截图"},
            {"拍一张", "截图"},
            {"拍照片", "截图"},
            {"保存成照片", "截图"},
            {"结图", "截图"},
            {"截个图", "截图"},
            {"拷屏", "截图"},
            {"截屏", "截图"},
            {"截图", "截屏"},
            {"截取", "截图 截屏"},
            {"整个屏幕", "整个屏幕"},
            {"全屏截图", "截取整个屏幕"},
            {"截全屏", "截取整个屏幕"},
            {"整个桌面", "整个屏幕"},
            {"全部内容", "整个屏幕"},
            {"一小块", "一部分 区域"},
            {"一部分", "一部分 区域"},
            {"某一块", "一部分 区域"},
            {"局部", "一部分 区域"},
            {"拉个框", "框选"},
            {"区域", "框选 区域"},
            {"录下来", "录屏 录制"},
            {"录成视频", "录屏 录制"},
            {"拍成视频", "录屏 录制"},
            {"录平", "录屏"},
            {"屏幕视频", "录屏"},
            {"说话的声音", "麦克风"},
            // editing
            {"考背", "复制 拷贝"},
            {"拷贝", "复制"},
            {"沾贴", "粘贴"},
            {"粘帖", "粘贴"},
            {"贴过去", "粘贴"},
            {"放进来", "粘贴"},
            {"剪下来", "剪切"},
            {"撤回", "撤销"},
            {"撤消", "撤销"},
            {"后悔", "撤销"},
            {"上一步", "撤销 上一步"},
            {"弄回来", "恢复 重做"},
            {"全部选上", "全选"},
            {"全选上", "全选"},
            {"全部选中", "全选"},
            {"选中所有", "全选"},
            {"找一个词", "查找文字"},
            {"找某个词", "查找文字"},
            {"搜一个字", "查找文字"},
            {"找到某句话", "查找文字"},
            {"搜一下", "查找 搜索"},
            {"换成另一个", "替换"},
            {"都改掉", "替换"},
            {"存起来", "保存"},
            {"存一下", "保存"},
            {"打出来", "打印"},
            {"打印机", "打印"},
            {"打引", "打印"},
            {"变粗", "加粗"},
            {"弄粗", "加粗"},
            {"粗体", "加粗"},
            {"加黑", "加粗"},
            {"斜体", "倾斜"},
            {"斜着", "倾斜"},
            {"画一条线", "下划线"},
            {"原来的格式", "粘贴并匹配样式"},
            {"颜色大小", "粘贴并匹配样式"},
            // web pages
            {"网页", "safari 网页"},
            {"浏览器", "safari"},
            {"刷新", "刷新"},
            {"刷心", "刷新"},
            {"重新加载", "刷新 重新载入"},
            {"重新载入", "刷新"},
            {"看不清", "放大"},
            {"太小", "放大"},
            {"调大", "放大"},
            {"变回去", "恢复 原始大小"},
            {"原来大小", "恢复 原始大小"},
            {"返回上一页", "后退"},
            {"退回去", "后退"},
            {"回到刚才", "后退"},
            {"往前走", "前进"},
            {"新开", "新建标签页"},
            {"多开", "新建标签页"},
            {"标签", "标签页"},
            {"关了", "关闭 重新打开"},
            {"关掉的网页", "重新打开 关闭的标签页"},
            {"找回来", "找回 恢复 重新打开"},
            {"收藏", "书签"},
            {"浏览记录", "历史记录"},
            {"看过的网页", "历史记录"},
            {"无痕", "无痕浏览"},
            {"不想留下记录", "无痕浏览"},
            {"地址栏", "地址栏"},
            {"来回切", "切换"},
            // files
            {"改名", "重命名"},
            {"换个名字", "重命名"},
            {"重新命名", "重命名"},
            {"文件名", "重命名"},
            {"多大", "大小 简介"},
            {"属性", "简介"},
            {"文件信息", "简介"},
            {"什么时候建", "简介 创建时间"},
            {"藏起来", "隐藏"},
            {"挪到", "移动"},
            {"挪个地方", "移动"},
            {"移到", "移动"},
            {"移过去", "移动"},
            {"扔到", "删除 废纸篓"},
            {"扔掉", "删除 废纸篓"},
            {"丢进", "废纸篓"},
            {"垃圾桶", "废纸篓"},
            {"倒掉", "清倒废纸篓"},
            {"还原", "放回原处"},
            {"拿回来", "放回原处"},
            {"误删", "误删 放回原处"},
            {"看一眼", "快速查看"},
            {"一模一样", "副本"},
            {"副本", "副本"},
            {"输入路径", "前往文件夹"},
            {"哪个文件夹", "路径栏"},
            {"装好的软件", "应用程序文件夹"},
            {"u盘", "弹出"},
            {"移动硬盘", "弹出"},
            {"拔", "弹出"},
            {"打包", "压缩"},
            {"防达", "访达"},
            {"下载的", "下载"},
            // apps and windows
            {"卡住", "强制退出 卡住"},
            {"卡死", "强制退出 卡住"},
            {"死机", "强制退出"},
            {"没反应", "强制退出 没有响应"},
            {"不动", "强制退出 卡住"},
            {"转圈", "强制退出"},
            {"强行关闭", "强制退出"},
            {"强制关闭", "强制退出"},
            {"强制推出", "强制退出"},
            {"任务管理器", "强制退出"},
            {"关不掉", "强制退出"},
            {"彻底退出", "退出程序"},
            {"完全关掉", "退出程序"},
            {"红叉", "退出程序"},
            {"关掉程序", "退出程序"},
            {"软件", "应用"},
            {"程序", "应用"},
            {"缩小到下面", "最小化"},
            {"收起来", "最小化"},
            {"藏起来", "隐藏"},
            {"铺满", "全屏"},
            {"全平", "全屏"},
            {"alt", "切换应用"},
            {"切回", "切换应用"},
            {"来回切换", "切换"},
            {"所有打开的窗口", "调度中心"},
            {"全看到", "调度中心"},
            {"回到桌面", "显示桌面"},
            {"看桌面", "显示桌面"},
            {"另一个桌面", "桌面空间"},
            // input
            {"表情", "表情符号"},
            {"emoji", "表情符号"},
            {"笑脸", "表情符号"},
            {"小黄脸", "表情符号"},
            {"特殊符号", "表情符号 特殊符号"},
            {"中英文", "输入法"},
            {"拼音", "输入法"},
            {"中文", "输入法"},
            {"英文", "输入法"},
            {"输入发", "输入法"},
            // system
            {"锁上", "锁屏"},
            {"锁起来", "锁屏"},
            {"锁一下", "锁屏"},
            {"锁平", "锁屏"},
            {"休眠", "睡眠"},
            {"待机", "睡眠"},
            {"睡觉", "睡眠"},
            {"屏幕黑掉", "显示器睡眠"},
            {"只关屏幕", "显示器睡眠"},
            {"注销", "退出登录"},
            {"退出账户", "退出登录"},
            {"关掉", "关闭"},
            {"重启", "重新启动"},
            {"调亮", "亮度"},
            {"太暗", "亮度"},
            {"声音", "音量 声音"},
            {"静音", "静音"},
            {"黑色", "深色"},
            {"背景", "墙纸 壁纸"},
            {"壁纸", "墙纸"},
            {"无线网", "wifi"},
            {"右键", "右键点按"},
            {"右击", "右键点按"},
            {"滚动方向", "自然滚动"},
            {"下面那排图标", "程序坞"},
            {"设置在哪", "打开系统设置"},
            {"偏好设置", "系统设置"},
            {"单词", "查词典 释义"},
            {"啥意思", "释义"},
            {"还剩多少空间", "储存空间"},
            {"硬盘满", "储存空间"},
            {"型号", "关于本机"},
            {"配置", "关于本机"},
            {"升级", "软件更新"},
            {"开机密码", "登录密码"},
            {"指纹", "触控 id"},
            {"电池百分比", "电池 百分比"},
            {"放大镜", "缩放"},
            {"箭头太小", "指针变大"},
            // text and cursor
            {"这行开头", "行首"},
            {"一行的最后", "行尾"},
            {"文章最上面", "文章开头"},
            {"后面的字", "向后删除"},
            {"往后删", "向后删除"},
            {"删一个词", "删除一个词"},
            {"翻一页", "翻页"},
            {"哪个菜单", "帮助菜单"},
            {"打勾", "核对清单"},
            {"待办", "核对清单"},
            {"随手记", "快速备忘录"},
            {"转过来", "旋转"},
            {"显示出来", "显示"},
            {"出来", "显示 出现"},
            // general spoken verbs and nouns, and common slips
            {"截张图", "截图"},
            {"截一张", "截图"},
            {"截个", "截图"},
            {"截平", "截屏"},
            {"截瓶", "截屏"},
            {"节图", "截图"},
            {"截成", "截图"},
            {"一张图", "截图 图片"},
            {"全部画面", "整个屏幕"},
            {"整个画面", "整个屏幕"},
            {"全部屏幕", "整个屏幕"},
            {"所有东西", "整个屏幕"},
            {"一块", "一部分 区域"},
            {"一小部分", "一部分 区域"},
            {"小地方", "一部分 区域"},
            {"框一个", "框选"},
            {"框一下", "框选"},
            {"录像", "录屏 录制"},
            {"录视频", "录屏 录制"},
            {"录个视频", "录屏 录制"},
            {"录一段", "录屏 录制"},
            {"录频", "录屏"},
            {"录制屏幕", "录屏"},
            {"存下来", "保存"},
            {"存盘", "保存"},
            {"找回", "恢复 重新打开 放回原处"},
            {"挪", "移动"},
            {"搬到", "移动"},
            {"放到别的", "移动"},
            {"剪切过去", "移动文件"},
            {"扔进", "删除 废纸篓"},
            {"扔了", "删除 废纸篓"},
            {"删掉", "删除"},
            {"删了", "删除"},
            {"删错", "误删 放回原处"},
            {"不要了", "删除"},
            {"倒干净", "清空废纸篓"},
            {"清空", "清空"},
            {"卡了", "强制退出 卡住"},
            {"没有反应", "强制退出 没有响应"},
            {"没有响应", "强制退出 没有响应"},
            {"未响应", "强制退出 没有响应"},
            {"不响应", "强制退出 没有响应"},
            {"死掉", "强制退出 卡住"},
            {"动不了", "卡住"},
            {"点不动", "卡住"},
            {"转圈圈", "强制退出"},
            {"放大点", "放大"},
            {"变大", "放大"},
            {"大一点", "放大"},
            {"小一点", "缩小"},
            {"变小", "缩小"},
            {"正常大小", "原始大小"},
            {"粘过去", "粘贴"},
            {"粘上", "粘贴"},
            {"黏贴", "粘贴"},
            {"贴上", "粘贴"},
            {"贴进", "粘贴"},
            {"考贝", "复制 拷贝"},
            {"烤贝", "复制 拷贝"},
            {"刷性", "刷新"},
            {"刷一下", "刷新"},
            {"返回", "后退 返回"},
            {"上一页", "后退"},
            {"上一个页面", "后退"},
            {"往回", "后退"},
            {"往前", "前进"},
            {"新页面", "新建标签页"},
            {"新标签", "新建标签页"},
            {"锁住", "锁屏"},
            {"锁了", "锁屏"},
            {"所屏", "锁屏"},
            {"锁电脑", "锁屏"},
            {"汉字", "中文 输入法"},
            {"切还", "切换"},
            {"打字", "输入"},
            {"表情面板", "表情符号"},
            {"符号", "特殊符号 表情符号"},
            {"爱心", "表情符号"},
            {"粗一点", "加粗"},
            {"斜的", "倾斜"},
            {"歪", "倾斜"},
            {"横线", "下划线"},
            {"下化线", "下划线"},
            {"下滑线", "下划线"},
            {"底线", "下划线"},
            {"打印出来", "打印"},
            {"找某个", "查找文字"},
            {"找个字", "查找文字"},
            {"找字", "查找文字"},
            {"搜里面", "查找文字"},
            {"搜索一个词", "查找文字"},
            {"全改掉", "替换"},
            {"全部改成", "替换"},
            {"换成", "替换"},
            {"改个名", "重命名"},
            {"改名字", "重命名"},
            {"名字怎么改", "重命名"},
            {"重明名", "重命名"},
            {"从命名", "重命名"},
            {"详细信息", "简介 信息"},
            {"看不见的文件", "隐藏的文件"},
            {"看不到的文件", "隐藏的文件"},
            {"隐藏起来的", "隐藏的文件"},
            {"一样的文件", "副本"},
            {"复制一份", "副本"},
            {"夜间模式", "深色"},
            {"暗黑模式", "深色"},
            {"关电脑", "关机"},
            {"重新开机", "重新启动"},
            {"亮一点", "亮度"},
            {"大声", "音量"},
            {"搜电脑", "聚焦搜索"},
            {"电脑里的东西", "聚焦搜索"},
            {"切到", "切换"},
            {"返回上一步", "撤销 上一步"},
            {"退回上一步", "撤销 上一步"},
            {"回到上一步", "撤销 上一步"},
            {"换成英文", "切换 输入法"},
            {"换成中文", "切换 输入法"},
            {"换成拼音", "切换 输入法"},
            {"切成英文", "切换 输入法"},
            {"切成中文", "切换 输入法"},
            {"英文输入", "输入法"},
            {"中文输入", "输入法"},
            {"录个", "录屏 录制"},
            {"录一个", "录屏 录制"},
            {"录一下", "录屏 录制"},
            {"从哪进", "打开"},
            {"怎么进", "打开"},
        };
        std::vector<std::pair<QString, QStringList>> t;
        for (const auto& row : rows)
            t.push_back({QString::fromUtf8(row[0]), QString::fromUtf8(row[1]).split(u' ', Qt::SkipEmptyParts)});
        // Longest phrases first, so that 截全屏 wins over 全屏.
        std::stable_sort(t.begin(), t.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return t;
    }();
    return table;
}

const QStringList& questionWords()
{
    static const QStringList words = [] {
        QStringList w =
            QString::fromUtf8(
                "怎么办 怎么弄 怎么搞 怎么样 怎么 怎样 咋办 咋弄 如何 哪里 在哪 哪儿 哪个 哪几个 哪些 哪两个 "
                "什么 用什么 按什么 按哪个 按哪 是哪 哪 怎 咋 快捷键 快捷建 快捷方式 组合键 按键 是什么 是啥 "
                "一下 一下子 一点 我想 我要 想要 可以 能不能 能否 还能 会不会 不会 教我 告诉我 帮我 给我 "
                "那个 这个 这些 那些 就是 然后 请问 电脑 苹果 mac 有没有 应该 需要 为什么 时候 老是 总是 "
                "已经 刚才 现在 到底 究竟 的 了 吗 呢 呀 啊 吧 嗯 啥 么 那 哦 喔 嘛")
                .split(u' ', Qt::SkipEmptyParts);
        std::stable_sort(w.begin(), w.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return w;
    }();
    return words;
}

// Characters that only hold a sentence together: pronouns, measure words,
// particles, 把/让/在/到. A pair with one of them ("这段", "让字", "放到",
// "个人") is how the question is said, not what it asks, even when some
// entry happens to have it. Characters that also start the file's words
// (上, 下, 有, 用, 按, 还, 只, 地, 句) are not among them.
bool isFunctionChar(QChar c)
{
    static const QString chars = QString::fromUtf8("这那哪个把让被给叫的得了着过吗呢吧啊呀么嘛啦呗哈我你他她它们"
                                                   "在到里就都也很太再又才是一几些段篇张条每各该");
    return chars.contains(c);
}

// What speech recognition writes for the characters of the file's words when
// it mishears them: the same or a close sound. 锁平 is 锁屏, 粘铁 粘贴,
// 路制 录制. Only a pair no entry has is read again with them.
const QHash<QChar, QString>& slips()
{
    static const QHash<QChar, QString> table = [] {
        const char* const rows[][2] = {
            {"结", "截"}, {"节", "截捷"}, {"接", "截"}, {"洁", "截"},   {"姐", "截"}, {"平", "屏"}, {"瓶", "屏"},
            {"频", "屏"}, {"评", "屏"},   {"帖", "贴"}, {"铁", "贴"},   {"沾", "粘"}, {"黏", "粘"}, {"占", "粘"},
            {"考", "拷"}, {"烤", "拷"},   {"背", "贝"}, {"倍", "贝"},   {"付", "复"}, {"负", "复"}, {"福", "复"},
            {"志", "制"}, {"至", "制"},   {"治", "制"}, {"致", "制"},   {"所", "锁"}, {"索", "锁"}, {"路", "录"},
            {"鹿", "录"}, {"陆", "录"},   {"绿", "录"}, {"引", "印隐"}, {"因", "印"}, {"大", "打"}, {"达", "打"},
            {"民", "命"}, {"明", "命名"}, {"彻", "撤"}, {"消", "销"},   {"山", "删"}, {"闪", "删"}, {"衫", "删"},
            {"出", "除"}, {"处", "除"},   {"减", "剪"}, {"简", "剪"},   {"且", "切"}, {"窃", "切"}, {"醋", "粗"},
            {"促", "粗"}, {"家", "加"},   {"鞋", "斜"}, {"谐", "斜"},   {"耍", "刷"}, {"心", "新"}, {"欣", "新"},
            {"书", "输"}, {"舒", "输"},   {"如", "入"}, {"发", "法"},   {"还", "换"}, {"村", "存"}, {"寸", "存"},
            {"宝", "保"}, {"收", "搜"},   {"艘", "搜"}, {"茶", "查"},   {"差", "查"}, {"旋", "选"}, {"宣", "选"},
            {"权", "全"}, {"泉", "全"},   {"题", "替"}, {"提", "替"},   {"墙", "强"}, {"推", "退"}, {"腿", "退"},
            {"水", "睡"}, {"税", "睡"},   {"棉", "眠"}, {"免", "眠"},   {"绵", "眠"}, {"修", "休"}, {"捉", "桌"},
            {"卓", "桌"}, {"床", "窗"},   {"创", "窗"}, {"往", "网"},   {"王", "网"}, {"叶", "页"}, {"夜", "页"},
            {"业", "页"}, {"兰", "蓝"},   {"篮", "蓝"}, {"方", "放"},   {"币", "壁"}, {"必", "壁"}, {"件", "键"},
            {"建", "键"}, {"健", "键"},   {"画", "划"}, {"化", "划"},   {"滑", "划"}, {"音", "印"}, {"应", "印"},
        };
        QHash<QChar, QString> t;
        for (const auto& row : rows)
            t.insert(QString::fromUtf8(row[0]).front(), QString::fromUtf8(row[1]));
        return t;
    }();
    return table;
}

// One-character verbs and nouns, when the question says them on their own
// (截进去, 把这个删了, 拍个照), in the file's words. Inside a word the file
// knows (截止, 删除) they are not read again.
const QHash<QChar, QStringList>& singleWords()
{
    static const QHash<QChar, QStringList> table = [] {
        const char* const rows[][2] = {
            {"截", "截图 截屏"},   {"拍", "截图"},        {"录", "录屏 录制"}, {"删", "删除"},      {"剪", "剪切"},
            {"贴", "粘贴"},        {"粘", "粘贴"},        {"考", "拷贝 复制"}, {"拷", "拷贝 复制"}, {"搜", "搜索 查找"},
            {"找", "查找"},        {"锁", "锁屏"},        {"存", "保存"},      {"移", "移动"},      {"搬", "移动"},
            {"扔", "删除 废纸篓"}, {"丢", "删除 废纸篓"}, {"印", "打印"},      {"粗", "加粗"},      {"斜", "倾斜"},
            {"撤", "撤销"},        {"刷", "刷新"},        {"藏", "隐藏"},      {"睡", "睡眠"},      {"弹", "弹出"},
        };
        QHash<QChar, QStringList> t;
        for (const auto& row : rows)
            t.insert(QString::fromUtf8(row[0]).front(), QString::fromUtf8(row[1]).split(u' '));
        return t;
    }();
    return table;
}

struct Span {
    qsizetype begin;
    qsizetype end;
    const QStringList* values = nullptr; // a spoken phrase; null: a question word
};

// Spoken phrases, then question words, by their first character, each list in
// the order they are tried (longest first), so a position only looks at the
// few that can start there.
struct PhraseStarts {
    struct Candidate {
        const QString* text;
        const QStringList* values; // null: a question word
    };
    QHash<QChar, std::vector<Candidate>> phrases;
    QHash<QChar, std::vector<Candidate>> questionWords;
};

const PhraseStarts& phraseStarts()
{
    static const PhraseStarts starts = [] {
        PhraseStarts s;
        for (const auto& [phrase, values] : spokenPhrases())
            s.phrases[phrase.front()].push_back({&phrase, &values});
        for (const QString& word : questionWords())
            s.questionWords[word.front()].push_back({&word, nullptr});
        return s;
    }();
    return starts;
}

// Non-overlapping occurrences, longest phrase first at each position; a
// spoken phrase wins over a question word.
std::vector<Span> spans(const QString& c)
{
    const PhraseStarts& starts = phraseStarts();
    const auto firstAt = [&](const QHash<QChar, std::vector<PhraseStarts::Candidate>>& table,
                             qsizetype i) -> std::optional<Span> {
        const auto it = table.constFind(c.at(i));
        if (it == table.constEnd()) return std::nullopt;
        for (const PhraseStarts::Candidate& candidate : *it) {
            if (QStringView(c).mid(i).startsWith(*candidate.text)) {
                return Span{i, i + candidate.text->size(), candidate.values};
            }
        }
        return std::nullopt;
    };
    std::vector<Span> out;
    qsizetype i = 0;
    while (i < c.size()) {
        std::optional<Span> found = firstAt(starts.phrases, i);
        if (!found) found = firstAt(starts.questionWords, i);
        if (found) {
            out.push_back(*found);
            i = found->end;
        } else {
            ++i;
        }
    }
    return out;
}

QString canonicalCombo(const QStringList& modifiers, const QString& key)
{
    QStringList parts = modifiers;
    parts.sort();
    parts.removeDuplicates();
    parts << key;
    return parts.join(u'+');
}

QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

KnowledgeIndex::KnowledgeIndex(QList<ShortcutKnowledgeEntry> entries) : m_entries(std::move(entries))
{
    // Term ids first, so that every document is built against the full vocabulary.
    for (const ShortcutKnowledgeEntry& e : std::as_const(m_entries)) {
        for (const QString& t : terms(e.title + u'\n' + e.body)) {
            if (!m_termIds.contains(t)) m_termIds.insert(t, int(m_termIds.size()));
        }
    }
    m_documentFrequency.assign(size_t(m_termIds.size()), 0);
    m_occurrences.assign(size_t(m_termIds.size()), 0);
    for (const ShortcutKnowledgeEntry& e : std::as_const(m_entries)) {
        const QString text = e.title + u'\n' + e.body;
        for (const QString& t : terms(text))
            m_occurrences[size_t(m_termIds.value(t))] += 1;
        for (const QChar ch : text) {
            if (isCjk(ch)) {
                m_characterOccurrences[ch] += 1;
                m_characters += 1;
            }
        }
    }
    m_postings.resize(size_t(m_termIds.size()));
    double total = 0;
    for (const ShortcutKnowledgeEntry& e : std::as_const(m_entries)) {
        Document d = document(e.title, e.body);
        const auto entry = qsizetype(m_documents.size());
        for (const auto& [term, tf] : d.frequencies) {
            ++m_documentFrequency[size_t(term)];
            m_postings[size_t(term)].push_back(entry);
        }
        for (const QString& combo : std::as_const(d.combos))
            m_comboEntries[combo].push_back(entry);
        total += d.length;
        m_documents.push_back(std::move(d));
    }
    if (!m_documents.empty()) m_averageLength = std::max(1.0, total / double(m_documents.size()));
}

KnowledgeIndex KnowledgeIndex::fromFile(const QString& path)
{
    return KnowledgeIndex(MacShortcutKnowledgeBase::parse(readFile(path)));
}

QStringList KnowledgeIndex::terms(const QString& text)
{
    QStringList out;
    for (const Token& t : tokenize(compact(text)))
        out << t.text;
    return out;
}

QStringList KnowledgeIndex::combosIn(const QString& text)
{
    static const QRegularExpression combo(
        QStringLiteral(
            "((?:(?:command|cmd|control|ctrl|option|opt|alt|shift|fn|⌘|⌃|⌥|⇧)(?:\\s*[（(]🌐[)）])?\\s*[+＋]?\\s*)+)"
            "(f\\d{1,2}|space|tab|return|enter|esc|escape|delete|空格键|空格|电源键|弹出键|[上下左右]箭头|"
            "加号|减号|逗号|句点|[a-z0-9](?![a-z])|[`\\-=\\[\\];',./\\\\{}|?+])"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression modifier(QStringLiteral("command|cmd|control|ctrl|option|opt|alt|shift|fn|⌘|⌃|⌥|⇧"),
                                             QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    auto it = combo.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QStringList modifiers;
        auto mods = modifier.globalMatch(m.captured(1));
        while (mods.hasNext()) {
            const QString w = mods.next().captured(0).toLower();
            if (w == u"⌘" || w == u"cmd" || w == u"command")
                modifiers << QStringLiteral("command");
            else if (w == u"⌃" || w == u"ctrl" || w == u"control")
                modifiers << QStringLiteral("control");
            else if (w == u"⌥" || w == u"opt" || w == u"alt" || w == u"option")
                modifiers << QStringLiteral("option");
            else if (w == u"⇧" || w == u"shift")
                modifiers << QStringLiteral("shift");
            else
                modifiers << QStringLiteral("fn");
        }
        QString key = m.captured(2).toLower();
        if (key == u"空格" || key == u"空格键")
            key = QStringLiteral("space");
        else if (key == u"加号" || key == u"=" || key == u"+")
            key = QStringLiteral("plus");
        else if (key == u"减号" || key == u"-")
            key = QStringLiteral("minus");
        else if (key == u"逗号")
            key = QStringLiteral(",");
        else if (key == u"句点")
            key = QStringLiteral(".");
        else if (key == u"enter")
            key = QStringLiteral("return");
        else if (key == u"escape")
            key = QStringLiteral("esc");
        out << canonicalCombo(modifiers, key);
    }
    out.removeDuplicates();
    return out;
}

KnowledgeIndex::Document KnowledgeIndex::document(const QString& title, const QString& body) const
{
    QHash<int, double> counts;
    Document d;
    const auto add = [&](const QString& text, double weight) {
        double length = 0;
        for (const QString& t : terms(text)) {
            const auto id = m_termIds.constFind(t);
            if (id != m_termIds.constEnd()) {
                counts[*id] += weight;
            } else {
                d.otherTerms[t] += weight;
            }
            length += weight;
        }
        return length;
    };
    d.length = add(title, kTitleRepeat) + add(body, 1);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        d.frequencies.push_back({it.key(), it.value()});
    std::sort(d.frequencies.begin(), d.frequencies.end());
    d.combos = combosIn(title + u'\n' + body);
    return d;
}

double KnowledgeIndex::idf(int term) const
{
    const double n = double(m_documents.size());
    const double df = term >= 0 ? double(m_documentFrequency[size_t(term)]) : 0;
    return std::log(1 + (n - df + 0.5) / (df + 0.5));
}

KnowledgeIndex::Query KnowledgeIndex::prepare(const QString& question) const
{
    Query q;
    q.combos = combosIn(question);
    const QString c = compact(question);
    const std::vector<Span> found = spans(c);
    const auto termOf = [&](const QString& t) {
        const auto it = m_termIds.constFind(t);
        return Query::Term{it != m_termIds.constEnd() ? *it : -1, t};
    };
    const double unknownIdf = idf(-1);

    // A spoken phrase is one slot: its own words or any of the file's words for it.
    std::vector<Query::Slot> phraseSlots;
    for (const Span& s : found) {
        if (!s.values) continue;
        Query::Slot slot;
        slot.scale = kSpokenPhraseWeight;
        std::vector<Query::Term> own;
        for (const QString& t : terms(c.mid(s.begin, s.end - s.begin)))
            own.push_back(termOf(t));
        slot.spellings.push_back(std::move(own));
        // It weighs as much as the most telling of the file's words for it:
        // 出来 (显示, 出现) says less than 截下来 (截图).
        double telling = 0;
        for (const QString& value : *s.values) {
            std::vector<Query::Term> spelling;
            double sum = 0;
            for (const QString& t : terms(value)) {
                spelling.push_back(termOf(t));
                sum += spelling.back().id >= 0 ? idf(spelling.back().id) : 0;
            }
            if (!spelling.empty()) telling = std::max(telling, sum / double(spelling.size()));
            slot.spellings.push_back(std::move(spelling));
        }
        slot.weight = kSpokenPhraseWeight * (telling > 0 ? telling : kUnknownWordWeight * unknownIdf);
        phraseSlots.push_back(std::move(slot));
    }
    // Every other term is a slot of its own, weighed by how rare it is. What
    // the question asks is carried by the terms the entries know; a pair no
    // entry has next to one they do, or next to a question word or spoken
    // phrase, is where two words meet.
    const std::vector<Token> tokens = tokenize(c);
    // Every character of every question word, also where the words overlap
    // ("是哪个键": 是哪 and 哪个), so that 个键 reads as their edge.
    std::vector<bool> asking(size_t(c.size()), false);
    for (const QString& word : questionWords()) {
        for (qsizetype at = c.indexOf(word); at >= 0; at = c.indexOf(word, at + 1)) {
            const bool inPhrase = std::any_of(found.begin(), found.end(), [&](const Span& s) {
                return s.values && at < s.end && at + word.size() > s.begin;
            });
            if (!inPhrase) std::fill(asking.begin() + at, asking.begin() + at + word.size(), true);
        }
    }
    const auto touchesSpan = [&](const Token& t) {
        return std::any_of(asking.begin() + t.begin, asking.begin() + t.end, [](bool a) { return a; }) ||
               std::any_of(found.begin(), found.end(),
                           [&](const Span& s) { return t.begin < s.end && t.end > s.begin; });
    };
    const auto insidePhrase = [&](const Token& t) {
        return std::any_of(found.begin(), found.end(),
                           [&](const Span& s) { return s.values && t.begin >= s.begin && t.end <= s.end; });
    };
    // An overlapping neighbour pair that some entry has, or that is part of a spoken phrase.
    const auto leansOnKnown = [&](size_t k) {
        return k < tokens.size() && (termOf(tokens[k].text).id >= 0 || insidePhrase(tokens[k]));
    };
    // A pair no entry has, read with misheard characters put right: the
    // spellings of it that some entry has.
    const auto corrected = [&](const QString& pair) {
        std::vector<Query::Term> out;
        if (pair.size() != 2) return out;
        const QString first = pair.at(0) + slips().value(pair.at(0));
        const QString second = pair.at(1) + slips().value(pair.at(1));
        for (const QChar a : first) {
            for (const QChar b : second) {
                if (const Query::Term variant = termOf(QString(a) + b); variant.id >= 0 && variant.text != pair)
                    out.push_back(variant);
            }
        }
        return out;
    };
    // Where the question's own words are: the Chinese outside phrases and
    // question words cut into the likeliest run of one- and two-character
    // words, each as likely as it is frequent in the file. A pair the file
    // has that this cut splits ("标跳" in 光标跳到) is where words meet.
    std::vector<bool> wordAt(size_t(c.size()), false);
    std::vector<qsizetype> alone; // characters the cut leaves on their own
    {
        std::vector<bool> taken(size_t(c.size()), false);
        for (const Span& s : found)
            std::fill(taken.begin() + s.begin, taken.begin() + s.end, true);
        const double total = std::max(1.0, m_characters);
        const auto single = [&](QChar ch) { return std::log((m_characterOccurrences.value(ch) + 0.5) / total); };
        const auto pair = [&](const QString& p) {
            const Query::Term term = termOf(p);
            if (term.id < 0 || isFunctionChar(p.at(0)) || isFunctionChar(p.at(1)))
                return -std::numeric_limits<double>::infinity();
            return std::log(m_occurrences[size_t(term.id)] / total);
        };
        qsizetype i = 0;
        while (i < c.size()) {
            if (!isCjk(c.at(i)) || taken[size_t(i)]) {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < c.size() && isCjk(c.at(j)) && !taken[size_t(j)])
                ++j;
            // best[k]: the likeliest cut of c[i, i + k); two[k]: it ends with a pair.
            const qsizetype n = j - i;
            std::vector<double> best(size_t(n + 1), -std::numeric_limits<double>::infinity());
            std::vector<bool> two(size_t(n + 1), false);
            best[0] = 0;
            for (qsizetype k = 1; k <= n; ++k) {
                best[size_t(k)] = best[size_t(k - 1)] + single(c.at(i + k - 1));
                if (k >= 2) {
                    const double withPair = best[size_t(k - 2)] + pair(c.mid(i + k - 2, 2));
                    if (withPair > best[size_t(k)]) {
                        best[size_t(k)] = withPair;
                        two[size_t(k)] = true;
                    }
                }
            }
            for (qsizetype k = n; k > 0;) {
                if (two[size_t(k)]) {
                    wordAt[size_t(i + k - 2)] = true;
                    k -= 2;
                } else {
                    alone.push_back(i + k - 1);
                    k -= 1;
                }
            }
            i = j;
        }
    }
    // A run of pairs no entry has ("出去吃饭") is one word the entries lack,
    // weighed once.
    bool inUnknownWord = false;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        const bool continuesUnknownWord = inUnknownWord && k > 0 && tokens[k - 1].end == t.end - 1;
        inUnknownWord = false;
        if (insidePhrase(t)) continue;
        const Query::Term term = termOf(t.text);
        bool edge = touchesSpan(t) ||
                    (isCjk(t.text.front()) && std::any_of(t.text.begin(), t.text.end(), isFunctionChar)) ||
                    (term.id >= 0 && t.text.size() == 2 && isCjk(t.text.front()) && !wordAt[size_t(t.begin)]);
        double scale = edge ? kQuestionWordWeight : 1.0;
        if (term.id < 0 && !edge && isCjk(t.text.front())) {
            if (const std::vector<Query::Term> variants = corrected(t.text); !variants.empty()) {
                Query::Slot slot;
                slot.spellings = {{term}};
                for (const Query::Term& v : variants) {
                    slot.weight = std::max(slot.weight, idf(v.id));
                    slot.spellings.push_back({v});
                }
                q.slots.push_back(std::move(slot));
                continue;
            }
        }
        if (term.id < 0 && isCjk(t.text.front())) {
            const bool before = k > 0 && tokens[k - 1].end == t.end - 1 && leansOnKnown(k - 1);
            const bool after = k + 1 < tokens.size() && tokens[k + 1].begin == t.begin + 1 && leansOnKnown(k + 1);
            edge = edge || before || after;
            scale = edge ? kJunctionWeight : kUnknownWordWeight;
        }
        inUnknownWord = term.id < 0 && !edge;
        Query::Slot slot;
        slot.weight = edge ? kEdgeShare : inUnknownWord && continuesUnknownWord ? 0 : scale * idf(term.id);
        slot.scale = scale;
        slot.spellings = {{term}};
        slot.content = !edge;
        q.slots.push_back(std::move(slot));
    }
    for (const qsizetype at : alone) {
        const auto words = singleWords().constFind(c.at(at));
        if (words == singleWords().constEnd()) continue;
        Query::Slot slot;
        double telling = 0;
        for (const QString& word : *words) {
            const Query::Term term = termOf(word);
            if (term.id < 0) continue;
            telling = std::max(telling, idf(term.id));
            slot.spellings.push_back({term});
        }
        if (slot.spellings.empty()) continue;
        slot.weight = telling;
        q.slots.push_back(std::move(slot));
    }
    for (Query::Slot& s : phraseSlots)
        q.slots.push_back(std::move(s));
    return q;
}

KnowledgeIndex::Fit KnowledgeIndex::score(const Query& query, const Document& doc) const
{
    const auto frequency = [&](const Query::Term& term) {
        if (term.id < 0) return doc.otherTerms.value(term.text);
        const auto it =
            std::lower_bound(doc.frequencies.begin(), doc.frequencies.end(), std::pair<int, double>{term.id, 0});
        return it != doc.frequencies.end() && it->first == term.id ? it->second : 0.0;
    };
    const double norm = kK1 * (1 - kB + kB * doc.length / m_averageLength);
    Fit fit;
    double total = 0;
    double covered = 0;
    bool asksAnything = false; // a question of question words alone fits nothing
    for (const Query::Slot& slot : query.slots) {
        total += slot.weight;
        asksAnything = asksAnything || slot.content;
        double bestShare = 0;
        double bestScore = 0;
        for (const std::vector<Query::Term>& spelling : slot.spellings) {
            if (spelling.empty()) continue;
            double matched = 0;
            double score = 0;
            for (const Query::Term& term : spelling) {
                const double tf = frequency(term);
                if (tf <= 0) continue;
                matched += 1;
                score += idf(term.id) * tf * (kK1 + 1) / (tf + norm);
            }
            bestShare = std::max(bestShare, matched / double(spelling.size()));
            bestScore = std::max(bestScore, score / double(spelling.size()));
        }
        covered += slot.weight * bestShare;
        fit.score += slot.scale * bestScore;
    }
    fit.coverage = total > 0 && asksAnything ? covered / total : 0;
    for (const QString& combo : query.combos) {
        if (doc.combos.contains(combo)) {
            fit.keysNamed = true;
            fit.score += kNamedKeysScore;
        }
    }
    return fit;
}

std::vector<KnowledgeIndex::Hit> KnowledgeIndex::search(const Query& query, int limit) const
{
    std::vector<Hit> hits;
    if (limit <= 0 || query.isEmpty()) return hits;
    std::vector<qsizetype> candidates;
    const auto take = [&](const std::vector<qsizetype>& entries) {
        candidates.insert(candidates.end(), entries.begin(), entries.end());
    };
    for (const Query::Slot& slot : query.slots) {
        for (const std::vector<Query::Term>& spelling : slot.spellings) {
            for (const Query::Term& term : spelling) {
                if (term.id >= 0) take(m_postings[size_t(term.id)]);
            }
        }
    }
    for (const QString& combo : query.combos) {
        if (const auto it = m_comboEntries.constFind(combo); it != m_comboEntries.constEnd()) take(*it);
    }
    // In entry order, so that equal scores keep it.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const qsizetype i : candidates) {
        const Fit f = score(query, m_documents[size_t(i)]);
        if (f.score > 0) hits.push_back({i, f});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.fit.score > b.fit.score; });
    if (hits.size() > size_t(limit)) hits.resize(size_t(limit));
    return hits;
}

KnowledgeIndex::Fit KnowledgeIndex::fit(const Query& query, const QString& title, const QString& body) const
{
    return score(query, document(title, body));
}

std::optional<QString> KnowledgeIndex::locate(const QStringList& candidates)
{
    for (const QString& c : candidates) {
        const QFileInfo info(c);
        if (!c.isEmpty() && info.isFile() && info.isReadable()) return info.absoluteFilePath();
    }
    return std::nullopt;
}

QStringList KnowledgeIndex::defaultPlaces(const QString& executableDirectory)
{
    const QString name = QStringLiteral("MacShortcutsKnowledge.md");
    QStringList places;
    if (!executableDirectory.isEmpty())
        places << QDir(executableDirectory).filePath(QStringLiteral("../share/voxbee-server/") + name);
    places << QStringLiteral(VOXBEE_SOURCE_DIR "/resources/") + name;
    return places;
}
