// The offline answerer: what it reads from a client's message, which
// reference it retells, and when it searches its own knowledge instead.
#include "chat/OfflineAnswerer.h"

#include "knowledge/MacShortcutKnowledgeBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// No knowledge of its own: only what the client sends.
const OfflineAnswerer& clientOnly()
{
    static const OfflineAnswerer answerer;
    return answerer;
}

QList<RequestDecoding::ChatTurn> ask(const QString& content)
{
    return {{QStringLiteral("system"), QStringLiteral("你是柚柚。")}, {QStringLiteral("user"), content}};
}

using Reference = OfflineAnswerer::Reference;

const Reference kCopy{QStringLiteral("复制文字或文件"),
                      QStringLiteral("快捷键：Command + C。\n"
                                     "1. 先选中要复制的文字、图片或文件。\n"
                                     "2. 按 Command + C，内容就放进了剪贴板，原来的内容不会动。")};
const Reference kPaste{QStringLiteral("粘贴刚才复制的内容"),
                       QStringLiteral("快捷键：Command + V。\n"
                                      "1. 把光标放到要放内容的位置，或在访达里打开目标文件夹。\n"
                                      "2. 按 Command + V。同一份内容可以反复粘贴多次。")};
const Reference kFind{QStringLiteral("查找文字（在当前页面或文稿里搜索）"),
                      QStringLiteral("快捷键：Command + F。几乎所有应用里查找文字都用它。\n"
                                     "1. 按 Command + F，窗口里会出现搜索框。\n"
                                     "2. 输入要找的词，按 Command + G 跳到下一个结果。\n"
                                     "3. Shift + Command + G 回到上一个。\n"
                                     "4. 按 Esc 关掉搜索框。")};
const Reference kMoveFile{QStringLiteral("剪切并移动文件"),
                          QStringLiteral("Mac 上移动文件分两步：先复制，再“移动到这里”。\n"
                                         "1. 在访达里选中文件，按 Command + C。\n"
                                         "2. 打开目标文件夹，按 Option + Command + V，文件会被移过去。")};

// The question exactly as the desktop client lays it out: machine facts, the
// user's words, the answering rules, then the matched entries (if any), each
// as title, line break, body, separated by one empty line.
QString clientPrompt(const QString& question, const QList<Reference>& matched)
{
    QString prompt = QStringLiteral("当前 macOS 版本：版本 14.5（版号 23F79）") +
                     QStringLiteral("\n用户电脑机型：MacBook Air（Apple M2，8 GB 内存，触控 ID 已开启）") +
                     QStringLiteral("\n用户刚才使用的 App：访达") + QStringLiteral("\n\n用户问题：\n") + question +
                     QStringLiteral("\n\n回答要求：涉及快捷键或系统设置时，优先依据下方 Apple "
                                    "官方资料，并按用户当前 macOS 版本选择对应写法。\n"
                                    "资料没有覆盖的内容不要编，直接说不确定，并告诉用户可以在系统设置或 App "
                                    "菜单里查看。\n"
                                    "机型信息只用于判断硬件和处理器，不要凭型号标识编造屏幕尺寸、发布年份或具体配置；"
                                    "触控 ID 状态以系统读取结果为准。\n"
                                    "请用不超过 3 步、尽量短地回答。\n");
    if (!matched.isEmpty()) {
        QStringList written;
        for (const Reference& r : matched)
            written << r.title + QLatin1Char('\n') + r.body;
        prompt += QStringLiteral("\n可参考的 Apple 官方资料：\n") + written.join(QStringLiteral("\n\n"));
    }
    return prompt;
}

std::string shown(const QStringList& answer)
{
    return answer.join(QLatin1Char('|')).toStdString();
}

TEST(OfflineAnswerer, ReadsTheQuestionAndTheEntriesOfTheClientLayout)
{
    struct Case {
        const char* name;
        QString question;
        QList<Reference> matched;
    };
    const Case cases[] = {
        {"two entries", QStringLiteral("用一句话说明 Command + C 的作用。"), {kCopy, kPaste}},
        {"nothing matched", QStringLiteral("今天天气怎么样？"), {}},
        {"the words echo the frame's markers",
         QStringLiteral("回答要求：快捷键是什么？\n\n回答要求：用户问题：\n可参考的 Apple 官方资料：怎么查找"),
         {kFind}},
        {"four entries, one of them a single line",
         QStringLiteral("怎么移动文件"),
         {kMoveFile, kCopy, Reference{QString(), QStringLiteral("按 Command + X 剪切。")}, kPaste}},
    };
    for (const Case& c : cases) {
        const auto prompt = OfflineAnswerer::read(clientPrompt(c.question, c.matched));
        EXPECT_TRUE(prompt.framed) << c.name;
        EXPECT_EQ(prompt.question, c.question) << c.name;
        EXPECT_EQ(prompt.references, c.matched) << c.name;
    }
}

TEST(OfflineAnswerer, RetellsTheEntryThatFitsInAtMostThreeSteps)
{
    struct Case {
        const char* name;
        QString question;
        QList<Reference> matched;
        QStringList answer;
    };
    const Case cases[] = {
        {"the shortcut asked by its keys",
         QStringLiteral("用一句话说明 Command + C 的作用。"),
         {kCopy, kPaste},
         {QStringLiteral("复制文字或文件，快捷键是 Command + C。"),
          QStringLiteral("第一步，先选中要复制的文字、图片或文件。"),
          QStringLiteral("第二步，按 Command + C，内容就放进了剪贴板，原来的内容不会动。")}},
        {"the better entry listed second",
         QStringLiteral("怎么粘贴刚才复制的东西？"),
         {kCopy, kPaste},
         {QStringLiteral("粘贴刚才复制的内容，快捷键是 Command + V。"),
          QStringLiteral("第一步，把光标放到要放内容的位置，或在访达里打开目标文件夹。"),
          QStringLiteral("第二步，按 Command + V。同一份内容可以反复粘贴多次。")}},
        {"the same keys written as symbols",
         QStringLiteral("⌘F 是干嘛的"),
         {kCopy, kFind},
         {QStringLiteral("查找文字，快捷键是 Command + F。"),
          QStringLiteral("第一步，按 Command + F，窗口里会出现搜索框。"),
          QStringLiteral("第二步，输入要找的词，按 Command + G 跳到下一个结果。"),
          QStringLiteral("第三步，Shift + Command + G 回到上一个。")}},
        {"a shortcut line led by the need's name",
         QStringLiteral("字怎么加粗"),
         {Reference{QStringLiteral("加粗文字（粗体字）"),
                    QStringLiteral("加粗（粗体）快捷键：Command + B。\n先选中文字再按 Command + B。")}},
         {QStringLiteral("加粗文字，快捷键是 Command + B。"), QStringLiteral("先选中文字再按 Command + B。")}},
        {"an entry without a shortcut line",
         QStringLiteral("文件怎么移动到别的文件夹"),
         {kMoveFile},
         {QStringLiteral("剪切并移动文件，按 Command + C，再按 Option + Command + V。"),
          QStringLiteral("第一步，在访达里选中文件，按 Command + C。"),
          QStringLiteral("第二步，打开目标文件夹，按 Option + Command + V，文件会被移过去。")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clientOnly().compose(ask(clientPrompt(c.question, c.matched))), c.answer)
            << c.name << "\n"
            << shown(clientOnly().compose(ask(clientPrompt(c.question, c.matched))));
    }
}

TEST(OfflineAnswerer, AnswersTheLastQuestionOfAConversation)
{
    // Earlier turns are plain questions and answers; only the last one carries the frame.
    const QList<RequestDecoding::ChatTurn> turns{
        {QStringLiteral("user"), QStringLiteral("怎么复制？")},
        {QStringLiteral("assistant"), QStringLiteral("复制文字或文件，快捷键是 Command + C。")},
        {QStringLiteral("user"), clientPrompt(QStringLiteral("那粘贴呢？"), {kPaste})}};
    const QStringList answer = clientOnly().compose(turns);
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_EQ(answer.first(), QStringLiteral("粘贴刚才复制的内容，快捷键是 Command + V。")) << shown(answer);
}

TEST(OfflineAnswerer, ReadsLooselyWrittenMessagesToo)
{
    const QString prompt =
        QStringLiteral("电脑信息：macOS 14\n"
                       "相关快捷键：\n"
                       "- 复制：Command + C，复制选中的内容\n"
                       "- 全选：⌘A，选中全部内容\n"
                       "- 强制退出：Command + Option + Esc，打开强制退出窗口；选中没有响应的 App；点“强制退出”\n"
                       "用户问题：App 卡住了，怎么强制退出？");
    const auto read = OfflineAnswerer::read(prompt);
    EXPECT_FALSE(read.framed);
    EXPECT_EQ(read.question, QStringLiteral("App 卡住了，怎么强制退出？"));
    EXPECT_EQ(read.references.size(), 3);
    EXPECT_EQ(clientOnly().compose(ask(prompt)),
              (QStringList{QStringLiteral("强制退出，按 Command + Option + Esc。"),
                           QStringLiteral("第一步，Command + Option + Esc，打开强制退出窗口。"),
                           QStringLiteral("第二步，选中没有响应的 App。"), QStringLiteral("第三步，点“强制退出”。")}))
        << shown(clientOnly().compose(ask(prompt)));

    const QString symbols = QStringLiteral("参考：\n- 全选：⌘A，选中全部内容\n- 复制：⌘C，复制选中的内容\n"
                                           "用一句话说明 Command + C 的作用。");
    EXPECT_EQ(clientOnly().compose(ask(symbols)), QStringList{QStringLiteral("复制：⌘C，复制选中的内容。")});
}

TEST(OfflineAnswerer, SaysPlainlyWhenNothingFits)
{
    for (const QString& prompt :
         {QStringLiteral("今天天气怎么样？"),
          QStringLiteral("参考：\n- 复制：Command + C，复制选中的内容\n用户问题：怎么调节屏幕亮度？"),
          // The frame itself talks about shortcuts and settings; it is no entry.
          clientPrompt(QStringLiteral("Command + C 是什么？"), {}), clientPrompt(QString(), {kCopy})}) {
        const QStringList answer = clientOnly().compose(ask(prompt));
        ASSERT_FALSE(answer.isEmpty());
        EXPECT_EQ(answer.first(), QStringLiteral("这个问题我不太确定。")) << prompt.toStdString();
        EXPECT_TRUE(answer.join(QString()).contains(QStringLiteral("系统设置"))) << shown(answer);
        EXPECT_TRUE(answer.join(QString()).contains(QStringLiteral("菜单"))) << shown(answer);
    }
}

} // namespace

namespace {

// A small knowledge file with the entries that beginners' wordings used to be
// confused with: screen zoom for a whole-screen picture, hidden files for
// throwing files away, the path bar for moving them.
const QString kKnowledge =
    QStringLiteral("# 资料\n\n## 截图\n\n"
                   "### 截图：截取整个屏幕\n快捷键：Shift + Command + 3。\n图片默认存在桌面上。\n\n"
                   "### 放大整个屏幕（辅助功能缩放）\n1. 打开“系统设置”>“辅助功能”>“缩放”。\n"
                   "2. 之后按 Option + Command + 8 开关缩放。\n\n"
                   "## 访达\n\n"
                   "### 删除文件（移到废纸篓）\n快捷键：Command + Delete。\n选中文件后按下，文件会移到废纸篓。\n\n"
                   "### 显示隐藏的文件\n快捷键：Shift + Command + .（句点）。\n在访达里按下后隐藏文件会出现。\n\n"
                   "### 在访达里显示路径栏（看文件在哪个文件夹）\n快捷键：Option + Command + P。\n\n"
                   "### 剪切并移动文件\n1. 在访达里选中文件，按 Command + C。\n"
                   "2. 打开目标文件夹，按 Option + Command + V，文件会被移过去。\n");

const OfflineAnswerer& withKnowledge()
{
    static const OfflineAnswerer answerer(
        std::make_shared<KnowledgeIndex>(KnowledgeIndex(MacShortcutKnowledgeBase::parse(kKnowledge))));
    return answerer;
}

const Reference kZoom{
    QStringLiteral("放大整个屏幕（辅助功能缩放）"),
    QStringLiteral("1. 打开“系统设置”>“辅助功能”>“缩放”。\n2. 之后按 Option + Command + 8 开关缩放。")};
const Reference kHidden{QStringLiteral("显示隐藏的文件"),
                        QStringLiteral("快捷键：Shift + Command + .（句点）。\n在访达里按下后隐藏文件会出现。")};
const Reference kPathBar{QStringLiteral("在访达里显示路径栏（看文件在哪个文件夹）"),
                         QStringLiteral("快捷键：Option + Command + P。")};

bool unsure(const QStringList& answer)
{
    return !answer.isEmpty() && answer.first() == QStringLiteral("这个问题我不太确定。");
}

TEST(OfflineAnswerer, DoesNotRetellAReferenceThatAnswersSomethingElse)
{
    struct Case {
        QString question;
        QList<Reference> matched;
        QString keys; // what the server's own entry says instead
    };
    const Case cases[] = {
        {QStringLiteral("我想把整个屏幕拍下来"), {kZoom}, QStringLiteral("Shift + Command + 3")},
        {QStringLiteral("不要的文件怎么扔掉"), {kHidden}, QStringLiteral("Command + Delete")},
        {QStringLiteral("文件怎么挪到另一个文件夹"), {kPathBar}, QStringLiteral("Option + Command + V")},
    };
    for (const Case& c : cases) {
        const QStringList own = withKnowledge().compose(ask(clientPrompt(c.question, c.matched)));
        ASSERT_FALSE(own.isEmpty());
        EXPECT_TRUE(own.first().contains(c.keys)) << shown(own);
        EXPECT_FALSE(own.join(QString()).contains(c.matched.first().title)) << shown(own);
        // Without knowledge of its own it says it does not know rather than retell the wrong entry.
        const QStringList bare = clientOnly().compose(ask(clientPrompt(c.question, c.matched)));
        EXPECT_TRUE(unsure(bare)) << shown(bare);
    }
}

TEST(OfflineAnswerer, QuestionWordsAndWhereWordsMeetDoNotHideAFittingReference)
{
    // Pairs such as "制是", "制用" or "个键" belong to no entry: they are where
    // the asked word meets the question's own words, not something left unanswered.
    QString markdown;
    for (const Reference& r : {kCopy, kPaste, kFind})
        markdown += QStringLiteral("### ") + r.title + u'\n' + r.body + QStringLiteral("\n\n");
    const OfflineAnswerer knowing(
        std::make_shared<KnowledgeIndex>(KnowledgeIndex(MacShortcutKnowledgeBase::parse(markdown))));
    const QString copied = QStringLiteral("复制文字或文件，快捷键是 Command + C。");
    for (const QString& question : {QStringLiteral("复制是哪个键"), QStringLiteral("那个复制到底按哪个呀"),
                                    QStringLiteral("复制用哪几个按键啊")}) {
        for (const QList<Reference>& given : {QList<Reference>{kCopy}, QList<Reference>{}}) {
            const QStringList answer = knowing.compose(ask(clientPrompt(question, given)));
            ASSERT_FALSE(answer.isEmpty());
            EXPECT_EQ(answer.first(), copied) << question.toStdString() << " " << shown(answer);
        }
    }
    // Without any knowledge of its own every pair is unknown; question words still weigh little.
    EXPECT_EQ(clientOnly().compose(ask(clientPrompt(QStringLiteral("复制是哪个键"), {kCopy}))).value(0), copied);
    // A question about something else still finds the reference unfitting.
    EXPECT_TRUE(unsure(knowing.compose(ask(clientPrompt(QStringLiteral("打印机是哪个牌子的好"), {kCopy})))));
}

TEST(OfflineAnswerer, SearchesItsOwnKnowledgeWhenTheClientSendsNone)
{
    const QStringList answer = withKnowledge().compose(ask(clientPrompt(QStringLiteral("隐藏文件怎么显示出来"), {})));
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_EQ(answer.first(), QStringLiteral("显示隐藏的文件，快捷键是 Shift + Command + .（句点）。"))
        << shown(answer);

    // A fitting reference of the client's is retold even when its wording differs from the server's copy.
    const Reference hidden{QStringLiteral("显示隐藏文件"), QStringLiteral("快捷键：Shift + Command + 句点。")};
    const QStringList given = withKnowledge().compose(ask(clientPrompt(QStringLiteral("怎么显示隐藏文件"), {hidden})));
    ASSERT_FALSE(given.isEmpty());
    EXPECT_EQ(given.first(), QStringLiteral("显示隐藏文件，快捷键是 Shift + Command + 句点。")) << shown(given);

    // Nothing in either fits: it says so.
    EXPECT_TRUE(unsure(withKnowledge().compose(ask(clientPrompt(QStringLiteral("今天天气怎么样"), {}))))) << "weather";
    EXPECT_TRUE(unsure(withKnowledge().compose(ask(clientPrompt(QStringLiteral("快捷键是什么"), {}))))) << "no topic";
}

// Everyday entries whose words turn up, by chance, in how other questions are
// said: 让字 in the resolution entry, 这段 in pasting, 最前 in force quit.
const QString kEveryday =
    QStringLiteral("### 倾斜文字（斜体）\n快捷键：Command + I。\n先选中文字再按。\n\n"
                   "### 旋转图片\n快捷键：Command + R。\n把倾斜的照片转正。\n\n"
                   "### 调整显示器分辨率（让文字变大或变小）\n打开“系统设置”>“显示器”，选一个分辨率。\n\n"
                   "### 复制文字或文件\n快捷键：Command + C。\n先选中文字或文件再按。\n\n"
                   "### 粘贴\n快捷键：Command + V。\n把刚复制的这段内容放到光标处。\n\n"
                   "### 怎么锁屏（锁定屏幕）\n快捷键：Control + Command + Q。\n\n"
                   "### 截图：截取整个屏幕\n快捷键：Shift + Command + 3。\n\n"
                   "### 光标跳到行首\n快捷键：Command + 左箭头。\n光标跳到这一行的开头。\n\n"
                   "### 光标跳到行尾\n快捷键：Command + 右箭头。\n\n"
                   "### 强制退出最前面的应用\n快捷键：Option + Shift + Command + Esc，按住一会儿。\n\n"
                   "### Safari 后退（返回上一页）\n快捷键：Command + [。\n\n"
                   "### 另存为（另外存一份）\n快捷键：Shift + Command + S。\n");

TEST(OfflineAnswerer, HowAQuestionIsSaidDoesNotHideTheEntryThatAnswersIt)
{
    const auto index = std::make_shared<KnowledgeIndex>(KnowledgeIndex(MacShortcutKnowledgeBase::parse(kEveryday)));
    const OfflineAnswerer knowing(index);
    const auto entry = [&](const QString& title) {
        for (const ShortcutKnowledgeEntry& e : index->entries()) {
            if (e.title.startsWith(title)) return Reference{e.title, e.body};
        }
        ADD_FAILURE() << title.toStdString();
        return Reference{};
    };
    struct Case {
        const char* fault;
        QString question;
        QString given; // the client's reference, by the start of its title; empty: none
        QString keys;
    };
    const Case cases[] = {
        {"a pair with 让 or 这 that another entry happens to have", QStringLiteral("怎么让字倾斜"),
         QStringLiteral("倾斜文字"), QStringLiteral("Command + I")},
        {"a pair with 让 or 这 that another entry happens to have", QStringLiteral("这段字怎么复制"),
         QStringLiteral("复制文字"), QStringLiteral("Command + C")},
        {"where two words meet (最前 of 最前面)", QStringLiteral("光标跳到这一行最前面"),
         QStringLiteral("光标跳到行首"), QStringLiteral("Command + 左箭头")},
        {"a misheard character", QStringLiteral("锁瓶怎么按"), QString(), QStringLiteral("Control + Command + Q")},
        {"a misheard character", QStringLiteral("粘铁用哪个键"), QString(), QStringLiteral("Command + V")},
        {"a verb said on its own", QStringLiteral("帮我把这一整屏拍个照"), QString(),
         QStringLiteral("Shift + Command + 3")},
        {"a word no entry has counts once, not once per pair", QStringLiteral("点错链接了想返回"), QString(),
         QStringLiteral("Command + [")},
        {"the client's reference that the server's search also puts first", QStringLiteral("想另外存一份不覆盖原来的"),
         QStringLiteral("另存为"), QStringLiteral("Shift + Command + S")},
    };
    for (const Case& c : cases) {
        const QList<Reference> given = c.given.isEmpty() ? QList<Reference>{} : QList<Reference>{entry(c.given)};
        const QStringList answer = knowing.compose(ask(clientPrompt(c.question, given)));
        ASSERT_FALSE(answer.isEmpty());
        EXPECT_TRUE(answer.first().contains(c.keys)) << c.fault << ": " << c.question.toStdString() << "\n"
                                                     << shown(answer);
    }
    // Put right, a misheard word still has to fit: a question about something else stays unanswered.
    for (const QString& other : {QStringLiteral("平平安安怎么写"), QStringLiteral("出去吃饭带什么")})
        EXPECT_TRUE(unsure(knowing.compose(ask(clientPrompt(other, {}))))) << other.toStdString();
}

TEST(OfflineAnswerer, AnEmptyKnowledgeFileLeavesOnlyTheClientsReferences)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.md"));
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& path : {empty, dir.filePath(QStringLiteral("missing.md"))}) {
        const auto index = std::make_shared<KnowledgeIndex>(KnowledgeIndex::fromFile(path));
        EXPECT_TRUE(index->entries().isEmpty());
        const OfflineAnswerer answerer(index);
        EXPECT_TRUE(unsure(answerer.compose(ask(clientPrompt(QStringLiteral("隐藏文件怎么显示出来"), {})))));
        const QStringList given =
            answerer.compose(ask(clientPrompt(QStringLiteral("隐藏文件怎么显示出来"), {kPathBar, kHidden})));
        ASSERT_FALSE(given.isEmpty());
        EXPECT_TRUE(given.first().contains(QStringLiteral("Shift + Command + ."))) << shown(given);
    }
}

TEST(KnowledgeIndex, SpokenWordsFindTheEntryAndQuestionWordsCountLittle)
{
    const KnowledgeIndex index(MacShortcutKnowledgeBase::parse(kKnowledge));
    struct Case {
        const char* question;
        const char* firstTitle;
    };
    const Case cases[] = {
        {"怎么把整个屏幕截下来", "截图：截取整个屏幕"},
        {"屏幕放大镜怎么开", "放大整个屏幕（辅助功能缩放）"},
        {"文件怎么扔到垃圾桶", "删除文件（移到废纸篓）"},
        {"有些文件被藏起来了", "显示隐藏的文件"},
        {"⌘⌥P 是干什么的", "在访达里显示路径栏（看文件在哪个文件夹）"},
    };
    for (const Case& c : cases) {
        const auto hits = index.search(index.prepare(QString::fromUtf8(c.question)), 2);
        ASSERT_FALSE(hits.empty()) << c.question;
        EXPECT_EQ(index.entries()[hits.front().entry].title, QString::fromUtf8(c.firstTitle)) << c.question;
    }
    // The words every question has match every entry a little, and never make it fit.
    for (const char* vague : {"怎么弄", "用什么快捷键", "在哪里呀"}) {
        for (const auto& hit : index.search(index.prepare(QString::fromUtf8(vague)), 10))
            EXPECT_FALSE(OfflineAnswerer::answers(hit.fit)) << vague;
    }
}

TEST(KnowledgeIndex, SearchFindsWhatScoringEveryEntryFinds)
{
    // The shipped file: many entries share words, keys and nothing at all with a question.
    const auto path = KnowledgeIndex::locate(KnowledgeIndex::defaultPlaces(QString()));
    ASSERT_TRUE(path);
    const KnowledgeIndex index = KnowledgeIndex::fromFile(*path);
    ASSERT_GT(index.entries().size(), 100);
    const char* const questions[] = {
        "怎么把整个屏幕截下来",            // spoken phrase
        "⌘⌥P 是干什么的",                  // keys and a word
        "⌘[",                              // keys alone, no word at all
        "用一句话说明 Command + C 的作用", // a Latin word in most entries
        "wi-fi 密码在哪看",                // joined Latin word
        "今天天气怎么样",                  // words no entry has
        "用什么快捷键",                    // question words only
        "",
    };
    for (const char* question : questions) {
        const KnowledgeIndex::Query query = index.prepare(QString::fromUtf8(question));
        std::vector<KnowledgeIndex::Hit> everyEntry;
        for (qsizetype i = 0; i < index.entries().size(); ++i) {
            const auto& e = index.entries()[i];
            if (const auto f = index.fit(query, e.title, e.body); f.score > 0 && !query.isEmpty())
                everyEntry.push_back({i, f});
        }
        std::stable_sort(everyEntry.begin(), everyEntry.end(),
                         [](const auto& a, const auto& b) { return a.fit.score > b.fit.score; });
        const auto hits = index.search(query, int(index.entries().size()));
        ASSERT_EQ(hits.size(), everyEntry.size()) << question;
        for (size_t k = 0; k < hits.size(); ++k) {
            EXPECT_EQ(hits[k].entry, everyEntry[k].entry) << question << " #" << k;
            EXPECT_EQ(hits[k].fit.score, everyEntry[k].fit.score) << question << " #" << k;
            EXPECT_EQ(hits[k].fit.coverage, everyEntry[k].fit.coverage) << question << " #" << k;
        }
    }
}

TEST(KnowledgeIndex, KeyCombinationsReadAlikeInEveryNotation)
{
    const QStringList same{QStringLiteral("Shift + Command + 3"), QStringLiteral("⇧⌘3"),
                           QStringLiteral("command shift 3"), QStringLiteral("Cmd+Shift+3")};
    for (const QString& s : same)
        EXPECT_EQ(KnowledgeIndex::combosIn(s), QStringList{QStringLiteral("command+shift+3")}) << s.toStdString();
    EXPECT_EQ(KnowledgeIndex::combosIn(QStringLiteral("Control + Command + 空格键，或 Fn（🌐）+ E")),
              (QStringList{QStringLiteral("command+control+space"), QStringLiteral("fn+e")}));
    EXPECT_EQ(KnowledgeIndex::combosIn(QStringLiteral("Command + 加号（+）放大")),
              QStringList{QStringLiteral("command+plus")});
}

TEST(KnowledgeIndex, FindsTheInstalledCopyBeforeTheSourceTree)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    const QString bin = prefix.filePath(QStringLiteral("bin"));
    const QStringList places = KnowledgeIndex::defaultPlaces(bin);
    ASSERT_EQ(places.size(), 2);
    // A bare build has no share folder: the source tree's file is found.
    EXPECT_EQ(KnowledgeIndex::locate(places), QFileInfo(places.last()).absoluteFilePath());

    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("share/voxbee-server")));
    QFile installed(prefix.filePath(QStringLiteral("share/voxbee-server/MacShortcutsKnowledge.md")));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    installed.write(kKnowledge.toUtf8());
    installed.close();
    EXPECT_EQ(KnowledgeIndex::locate(places), QFileInfo(installed).absoluteFilePath());
    EXPECT_EQ(KnowledgeIndex::fromFile(*KnowledgeIndex::locate(places)).entries().size(), 6);
}

} // namespace
