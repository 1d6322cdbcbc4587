// Search cost of the shortcut knowledge base: per question on the shipped
// file, and on generated files of growing size to show that the cost per
// entry stays flat (linear growth).
#include "knowledge/MacShortcutKnowledgeBase.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <random>

namespace {

const QStringList& questions()
{
    static const QStringList list = {
        QStringLiteral("怎么截图"),           QStringLiteral("复制粘贴的快捷键是什么"),
        QStringLiteral("输入法怎么切换"),     QStringLiteral("程序卡住了怎么强制退出"),
        QStringLiteral("访达在哪里"),         QStringLiteral("wifi 连不上怎么办"),
        QStringLiteral("怎么把文件做成 PDF"), QStringLiteral("Command + Shift + 4 是干什么的"),
        QStringLiteral("离开电脑怎么锁屏"),   QStringLiteral("系统设置里的蓝牙在哪里"),
    };
    return list;
}

// Counters: time per question is the benchmark's own time; "per_entry" is the
// same time divided by the number of entries searched.
void reportPerEntry(benchmark::State& state, qsizetype entries)
{
    state.counters["entries"] = double(entries);
    state.counters["per_entry"] = benchmark::Counter(double(state.iterations()) * double(entries),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runQuestions(benchmark::State& state, const MacShortcutKnowledgeBase& kb)
{
    const QStringList& qs = questions();
    qsizetype next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kb.search(qs[next], 4));
        next = (next + 1) % qs.size();
    }
    reportPerEntry(state, kb.entries().size());
}

void BM_SearchShippedFile(benchmark::State& state)
{
    static const MacShortcutKnowledgeBase kb(QStringLiteral(VOXBEE_SOURCE_DIR "/resources/MacShortcutsKnowledge.md"));
    if (kb.entries().isEmpty()) {
        state.SkipWithError("resources/MacShortcutsKnowledge.md not found");
        return;
    }
    runQuestions(state, kb);
}
BENCHMARK(BM_SearchShippedFile)->Unit(benchmark::kMicrosecond);

// A knowledge file of `count` entries in the shipped file's style: titles and
// bodies drawn from the same vocabulary, so that questions hit many entries.
QString generatedMarkdown(int count)
{
    static const QStringList words = {
        QStringLiteral("截图"),   QStringLiteral("录屏"),  QStringLiteral("复制"),    QStringLiteral("粘贴"),
        QStringLiteral("窗口"),   QStringLiteral("访达"),  QStringLiteral("文件夹"),  QStringLiteral("输入法"),
        QStringLiteral("切换"),   QStringLiteral("桌面"),  QStringLiteral("快捷键"),  QStringLiteral("设置"),
        QStringLiteral("蓝牙"),   QStringLiteral("Wi-Fi"), QStringLiteral("Safari"),  QStringLiteral("标签页"),
        QStringLiteral("邮件"),   QStringLiteral("附件"),  QStringLiteral("备忘录"),  QStringLiteral("打开"),
        QStringLiteral("关闭"),   QStringLiteral("怎么"),  QStringLiteral("屏幕"),    QStringLiteral("声音"),
        QStringLiteral("触控板"), QStringLiteral("鼠标"),  QStringLiteral("Command"), QStringLiteral("Shift"),
        QStringLiteral("应用"),   QStringLiteral("退出"),  QStringLiteral("保存"),    QStringLiteral("系统设置"),
    };
    std::mt19937 random(20240601);
    std::uniform_int_distribution<qsizetype> pick(0, words.size() - 1);
    QString markdown = QStringLiteral("# 生成的资料库\n");
    for (int i = 0; i < count; ++i) {
        if (i % 20 == 0) markdown += QStringLiteral("\n## 第 %1 组\n").arg(i / 20 + 1);
        markdown += QStringLiteral("\n### ") + words[pick(random)] + words[pick(random)] + words[pick(random)] +
                    QStringLiteral(" %1\n").arg(i);
        for (int line = 0; line < 3; ++line) {
            markdown += QStringLiteral("按 Command + %1，").arg(QChar(u'A' + (i + line) % 26));
            for (int w = 0; w < 8; ++w)
                markdown += words[pick(random)];
            markdown += QStringLiteral("。\n");
        }
    }
    return markdown;
}

void BM_SearchGeneratedFile(benchmark::State& state)
{
    const MacShortcutKnowledgeBase kb(std::nullopt, generatedMarkdown(int(state.range(0))));
    runQuestions(state, kb);
    state.SetComplexityN(kb.entries().size());
}
BENCHMARK(BM_SearchGeneratedFile)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

void BM_LoadShippedFile(benchmark::State& state)
{
    for (auto _ : state) {
        const MacShortcutKnowledgeBase kb(QStringLiteral(VOXBEE_SOURCE_DIR "/resources/MacShortcutsKnowledge.md"));
        benchmark::DoNotOptimize(kb.entries().size());
    }
}
BENCHMARK(BM_LoadShippedFile)->Unit(benchmark::kMillisecond);

} // namespace
