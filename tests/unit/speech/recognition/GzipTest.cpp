#include "speech/recognition/Gzip.h"

#include <zlib.h>

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Random bytes compress to about their own size, so a payload of a chosen
// compressed length can be built; repeating it raises the inflated size.
QByteArray incompressible(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray out(size, '\0');
    for (char& c : out)
        c = char(random.bounded(256));
    return out;
}

QByteArray emptyStream()
{
    uint8_t out[64];
    const uint64_t n = qmr_gzip_compress(reinterpret_cast<const uint8_t*>(""), 0, out, sizeof out);
    return QByteArray(reinterpret_cast<const char*>(out), qsizetype(n));
}

struct Recorder {
    std::vector<uint32_t> capacities;
};

Gzip::InflateAttempt recordingInflater(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t capacity,
                                       void* context)
{
    static_cast<Recorder*>(context)->capacities.push_back(capacity);
    return Gzip::inflateOnce(source, length, destination, capacity);
}

TEST(GzipTest, RoundTripsAndWritesAGzipStream)
{
    const std::vector<QByteArray> inputs = {QByteArray("a"), QByteArray(6400, '\0'), incompressible(5000, 1),
                                            QByteArray("{\"result\":{\"text\":\"你好\"}}")};
    for (const QByteArray& input : inputs) {
        const QByteArray compressed = Gzip::compress(input).value();
        ASSERT_GE(compressed.size(), 18);
        EXPECT_EQ(compressed.left(2), QByteArray::fromHex("1f8b")); // the gzip magic, not a zlib header
        EXPECT_EQ(Gzip::decompress(compressed).value(), input);
    }
    EXPECT_TRUE(Gzip::compress({}).value().isEmpty());
}

TEST(GzipTest, DecompressAcceptsZlibStreamsToo)
{
    const QByteArray input(3000, 'z');
    QByteArray out(int(compressBound(uLong(input.size()))), '\0');
    uLongf outSize = uLongf(out.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &outSize,
                        reinterpret_cast<const Bytef*>(input.constData()), uLong(input.size()), 6),
              Z_OK);
    out.truncate(int(outSize));
    EXPECT_EQ(Gzip::decompress(out).value(), input);
}

TEST(GzipTest, CApiReturnConventions)
{
    EXPECT_EQ(qmr_gzip_compress_bound(0), int64_t(compressBound(0)) + 64);
    EXPECT_EQ(qmr_gzip_compress_bound(6400), int64_t(compressBound(6400)) + 64);

    const QByteArray input = incompressible(1000, 2);
    const auto* src = reinterpret_cast<const uint8_t*>(input.constData());
    std::vector<uint8_t> big(size_t(qmr_gzip_compress_bound(uint64_t(input.size()))));
    const uint64_t written = qmr_gzip_compress(src, uint32_t(input.size()), big.data(), uint32_t(big.size()));
    ASSERT_GT(written, uint64_t(input.size()));
    std::vector<uint8_t> small(100);
    EXPECT_EQ(qmr_gzip_compress(src, uint32_t(input.size()), small.data(), uint32_t(small.size())), 0u);

    std::vector<uint8_t> exact(input.size()), tooSmall(input.size() - 1);
    EXPECT_EQ(qmr_gzip_decompress(big.data(), uint32_t(written), exact.data(), uint32_t(exact.size())),
              uint64_t(input.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(exact.data()), qsizetype(exact.size())), input);
    EXPECT_EQ(qmr_gzip_decompress(big.data(), uint32_t(written), tooSmall.data(), uint32_t(tooSmall.size())), 0u);
    EXPECT_EQ(qmr_gzip_decompress(big.data(), uint32_t(written) - 4, exact.data(), uint32_t(exact.size())),
              0u); // cut off
}

TEST(GzipTest, DecompressGrowsTheBufferByDoubling)
{
    // A 100-byte gzip payload that inflates to 5,000 bytes: a random head
    // (sized so the stream comes out at exactly 100 bytes) and a run of one
    // byte. 1,024, 2,048 and 4,096 are too small, 8,192 fits.
    QByteArray inflated, payload;
    for (int head = 40; head < 100 && payload.size() != 100; ++head) {
        inflated = incompressible(head, 3) + QByteArray(5000 - head, 'a');
        payload = Gzip::compress(inflated).value();
    }
    ASSERT_EQ(payload.size(), 100);
    Recorder recorder;
    EXPECT_EQ(Gzip::decompress(payload, &recordingInflater, &recorder).value(), inflated);
    EXPECT_EQ(recorder.capacities, (std::vector<uint32_t>{1024, 2048, 4096, 8192}));

    // Inputs of 128 bytes or more start at eight times their length.
    const QByteArray longer = incompressible(200, 4);
    Recorder second;
    EXPECT_EQ(Gzip::decompress(Gzip::compress(longer).value(), &recordingInflater, &second).value(), longer);
    ASSERT_EQ(second.capacities.size(), 1u);
    EXPECT_GE(second.capacities[0], 8u * 200);
}

TEST(GzipTest, BrokenInputFailsWithoutGrowing)
{
    const QByteArray good = Gzip::compress(QByteArray(500, 'q')).value();
    QByteArray corrupt = good;
    corrupt[12] = char(corrupt[12] ^ 0x55);
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", {}},        {"not gzip", QByteArray("{\"text\":\"plain\"}")}, {"cut off", good.left(good.size() - 6)},
        {"corrupt", corrupt}, {"valid stream of nothing", emptyStream()},
    };
    for (const auto& [name, input] : cases) {
        Recorder recorder;
        const auto result = Gzip::decompress(input, &recordingInflater, &recorder);
        ASSERT_FALSE(result.ok()) << name;
        EXPECT_EQ(result.error(), ASRError::gzipFailed()) << name;
        // Data that cannot inflate is not retried with ever larger buffers.
        EXPECT_LE(recorder.capacities.size(), 1u) << name;
    }
}

} // namespace
