// The order in which the synthesizer serves the pieces of speech it was
// given, and the rate conversion on its path.
#include "synthesis/PcmResampler.h"
#include "synthesis/SpeechSynthesizer.h"
#include "synthesis/SynthesisScheduler.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Piece n of session s is numbered s * 10 + n.
constexpr quint64 A = 1, B = 2, C = 3;

struct Step {
    enum Kind { add, serve, end } kind;
    quint64 session = 0; // add, end
    quint64 piece = 0;   // add; serve: how many (0: all)
};
Step queue(quint64 session, int n)
{
    return {Step::add, session, session * 10 + quint64(n)};
}
Step serve(int count = 0)
{
    return {Step::serve, 0, quint64(count)};
}
Step end(quint64 session)
{
    return {Step::end, session, 0};
}

TEST(SynthesisScheduler, FirstPiecesComeFirstThenSessionsTakeTurns)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<quint64> served;
    };
    const Case cases[] = {
        {"everyone's first piece before anyone's second",
         {queue(A, 1), queue(A, 2), queue(A, 3), queue(B, 1), queue(B, 2), queue(C, 1), serve()},
         {11, 21, 31, 12, 22, 13}},
        {"a session heard before waits behind newcomers",
         {queue(A, 1), serve(), queue(A, 2), queue(B, 1), queue(C, 1), serve()},
         {11, 21, 31, 12}},
        {"a newcomer arriving midway goes next",
         {queue(A, 1), queue(A, 2), queue(A, 3), queue(B, 1), queue(B, 2), serve(3), queue(C, 1), serve()},
         {11, 21, 12, 31, 22, 13}},
        {"turns go round, one piece each",
         {queue(A, 1), queue(B, 1), serve(), queue(A, 2), queue(A, 3), queue(B, 2), queue(B, 3), serve()},
         {11, 21, 12, 22, 13, 23}},
        {"an ended session's pieces go and it counts as new again",
         {queue(A, 1), queue(A, 2), queue(B, 1), queue(B, 2), serve(2), end(A), queue(A, 7), serve()},
         {11, 21, 17, 22}},
        {"nothing waiting", {serve()}, {}},
    };
    for (const Case& c : cases) {
        SynthesisScheduler scheduler;
        std::vector<quint64> served;
        for (const Step& step : c.steps) {
            if (step.kind == Step::add) scheduler.add(step.session, step.piece);
            if (step.kind == Step::end) scheduler.endSession(step.session);
            if (step.kind != Step::serve) continue;
            for (quint64 n = 0; step.piece == 0 || n < step.piece; ++n) {
                const auto turn = scheduler.take();
                if (!turn) break;
                EXPECT_EQ(turn->session, turn->piece / 10) << c.name;
                served.push_back(turn->piece);
                scheduler.finished(turn->session);
            }
        }
        EXPECT_EQ(served, c.served) << c.name;
        EXPECT_TRUE(scheduler.isEmpty()) << c.name;
    }
}

TEST(SynthesisScheduler, ASessionNeverHasTwoPiecesRunning)
{
    SynthesisScheduler scheduler;
    scheduler.add(A, 11);
    scheduler.add(A, 12);
    scheduler.add(B, 21);
    using Turn = SynthesisScheduler::Turn;
    EXPECT_EQ(scheduler.take(), (Turn{A, 11}));
    EXPECT_EQ(scheduler.take(), (Turn{B, 21}));
    // A's second piece waits for its first, whatever else is free.
    EXPECT_EQ(scheduler.take(), std::nullopt);
    scheduler.add(B, 22);
    EXPECT_EQ(scheduler.take(), std::nullopt);
    scheduler.finished(B);
    EXPECT_EQ(scheduler.take(), (Turn{B, 22}));
    scheduler.finished(A);
    EXPECT_EQ(scheduler.take(), (Turn{A, 12}));
    // Ending a session while its piece runs drops what waits; its late finish changes nothing.
    scheduler.add(A, 13);
    EXPECT_EQ(scheduler.endSession(A), QList<quint64>{13});
    scheduler.finished(A);
    EXPECT_EQ(scheduler.take(), std::nullopt);
    EXPECT_TRUE(scheduler.isEmpty());
}

TEST(SpeechSynthesizer, ASessionsFirstPieceEndsAtAnEarlyPause)
{
    constexpr int kFirst = SpeechSynthesizer::kFirstPieceCharacters;
    struct Case {
        QString text;
        QStringList pieces;
    };
    const Case cases[] = {
        {QStringLiteral("先选中要复制的文字、图片或文件。"),
         {QStringLiteral("先选中要复制的文字、"), QStringLiteral("图片或文件。")}},
        // Marks after the pause stay with it.
        {QStringLiteral("好的！”接着按回车键确认就行。"),
         {QStringLiteral("好的！”"), QStringLiteral("接着按回车键确认就行。")}},
        // No mark early on: the usual pieces, not a word cut in two.
        {QStringLiteral("再按 Command + C 复制选中的内容。"), {QStringLiteral("再按 Command + C 复制选中的内容。")}},
        {QStringLiteral("把选中的内容复制到系统剪贴板，然后粘贴。"),
         {QStringLiteral("把选中的内容复制到系统剪贴板，然后粘贴。")}},
        // Too early a mark would make a piece of next to nothing.
        {QStringLiteral("好，先选中要复制的文字再按键。"), {QStringLiteral("好，先选中要复制的文字再按键。")}},
        {QStringLiteral("短句。"), {QStringLiteral("短句。")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpeechSynthesizer::pieces(c.text, SpeechSynthesizer::kPieceCharacters, kFirst), c.pieces)
            << c.text.toStdString();
        // Later sentences keep their usual pieces.
        EXPECT_EQ(SpeechSynthesizer::pieces(c.text), QStringList{c.text}) << c.text.toStdString();
    }
}

// The conversion one sample at a time over the whole stream: what the
// buffer-wise one must match exactly.
QByteArray resampledOneByOne(const QByteArray& pcm, int64_t in, int64_t out)
{
    const int64_t count = pcm.size() / 2;
    auto at = [&](int64_t i) { return int64_t(qFromLittleEndian<qint16>(pcm.constData() + i * 2)); };
    QByteArray result;
    for (int64_t k = 0;; ++k) {
        const int64_t position = k * in;
        const int64_t index = position / out;
        if (index >= count) break;
        const int64_t fraction = position % out;
        const int64_t a = at(index);
        const int64_t b = index + 1 < count ? at(index + 1) : a;
        char bytes[2];
        qToLittleEndian(qint16((a * (out - fraction) + b * fraction) / out), bytes);
        result.append(bytes, 2);
    }
    return result;
}

TEST(PcmResampler, BufferWiseEqualsOneSampleAtATimeOnSplitStreams)
{
    // Noise-like speech stand-in: every sample differs from its neighbours.
    QByteArray input;
    quint32 seed = 12345;
    for (int i = 0; i < 22050 / 2 + 7; ++i) {
        seed = seed * 1664525u + 1013904223u;
        char b[2];
        qToLittleEndian(qint16(int(seed >> 16) - 32768), b);
        input.append(b, 2);
    }
    const std::pair<int, int> rates[] = {{22050, 24000}, {22050, 8000},  {22050, 48000},
                                         {22050, 22050}, {44100, 16000}, {8000, 44100}};
    for (const auto& [from, to] : rates) {
        const QByteArray expected = resampledOneByOne(input, from, to);
        for (const int piece : {1, 2, 3, 441, 1323, 8821, int(input.size())}) {
            PcmResampler split(from, to);
            QByteArray got;
            for (qsizetype at = 0; at < input.size(); at += piece)
                got += split.feed(input.mid(at, piece));
            got += split.finish();
            EXPECT_EQ(got, expected) << from << "→" << to << " in pieces of " << piece << " bytes";
        }
        // espeak-ng's own buffers, handed over as samples.
        PcmResampler samples(from, to);
        QByteArray got;
        const auto* data = reinterpret_cast<const int16_t*>(input.constData());
        const qsizetype count = input.size() / 2;
        for (qsizetype at = 0; at < count; at += 1323)
            got += samples.feed(data + at, std::min<qsizetype>(1323, count - at));
        got += samples.finish();
        EXPECT_EQ(got, expected) << from << "→" << to << " from samples";
    }
}

} // namespace
