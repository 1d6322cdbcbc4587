#include "platform/HttpLineSplitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<QByteArray> split(const std::vector<QByteArray>& chunks, bool finish = true)
{
    HttpLineSplitter splitter;
    std::vector<QByteArray> lines;
    for (const QByteArray& chunk : chunks) {
        splitter.feed(chunk);
        while (auto line = splitter.takeLine())
            lines.push_back(*line);
    }
    if (finish) splitter.finish();
    while (auto line = splitter.takeLine())
        lines.push_back(*line);
    return lines;
}

using Lines = std::vector<QByteArray>;

TEST(HttpLineSplitterTest, LineEndsInEveryFormAndEveryChunking)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        Lines lines;
    };
    const Case cases[] = {
        {"LF", {"a\nb\n"}, {"a", "b"}},
        {"CR", {"a\rb\r"}, {"a", "b"}},
        {"CRLF", {"a\r\nb\r\n"}, {"a", "b"}},
        {"CRLF split across chunks is one end", {"a\r", "\nb\r", "\n"}, {"a", "b"}},
        {"CR at a chunk end then text", {"a\r", "b\n"}, {"a", "b"}},
        {"CR CR is two ends", {"a\r\rb"}, {"a", "", "b"}},
        {"CR then CR across chunks", {"a\r", "\rb"}, {"a", "", "b"}},
        {"LF CR is two ends", {"a\n\rb"}, {"a", "", "b"}},
        {"blank lines are lines", {"\n\n"}, {"", ""}},
        {"an empty chunk keeps a pending CR", {"a\r", "", "\nb"}, {"a", "b"}},
        {"last line without an end", {"a\nb"}, {"a", "b"}},
        {"a line over many chunks", {"da", "ta", ": x", "\n"}, {"data: x"}},
        {"byte by byte", {"a", "\r", "\n", "b", "\r", "c"}, {"a", "b", "c"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split(c.chunks), c.lines) << c.name;
}

TEST(HttpLineSplitterTest, AnUnendedLineWaitsForTheEndOfTheStream)
{
    HttpLineSplitter splitter;
    splitter.feed("data: {\"delta\":");
    EXPECT_FALSE(splitter.hasLine());
    EXPECT_EQ(splitter.pendingSize(), 15);
    splitter.feed("\"x\"}");
    EXPECT_FALSE(splitter.hasLine());
    splitter.finish();
    EXPECT_EQ(splitter.takeLine(), QByteArray("data: {\"delta\":\"x\"}"));
    // Nothing is taken after the end.
    splitter.feed("late\n");
    EXPECT_FALSE(splitter.hasLine());
}

} // namespace
