// A small, deterministic mutation fuzzer for the targets in tests/fuzz.
// Usage: fuzz_<name> [-runs=N] [-seed=S] [-max_len=L] [corpus-dir-or-file...]
// Each input is a seed file or a mutation of one (bit flips, byte changes,
// insertions, deletions, splices, interesting integers). A crash or sanitizer
// report ends the process; the campaign is deterministic, so running it again
// with the same -seed and -runs reproduces it exactly.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

QByteArray g_current;

QByteArray mutate(const std::vector<QByteArray>& seeds, std::mt19937_64& rng, int maxLen)
{
    std::uniform_int_distribution<size_t> pick(0, seeds.size() - 1);
    QByteArray data = seeds[pick(rng)];
    const int steps = 1 + int(rng() % 8);
    for (int s = 0; s < steps; ++s) {
        const size_t n = size_t(data.size());
        switch (rng() % 8) {
        case 0: // flip a bit
            if (n) data[int(rng() % n)] ^= char(1u << (rng() % 8));
            break;
        case 1: // random byte
            if (n) data[int(rng() % n)] = char(rng());
            break;
        case 2: { // insert random bytes
            const int count = 1 + int(rng() % 16);
            QByteArray ins;
            for (int i = 0; i < count; ++i) ins.append(char(rng()));
            data.insert(int(n ? rng() % (n + 1) : 0), ins);
            break;
        }
        case 3: // delete a range
            if (n) {
                const int at = int(rng() % n);
                data.remove(at, 1 + int(rng() % std::min<size_t>(n - size_t(at), 32)));
            }
            break;
        case 4: { // splice with another seed
            const QByteArray& other = seeds[pick(rng)];
            if (!other.isEmpty()) {
                const int cut = n ? int(rng() % n) : 0;
                const int from = int(rng() % size_t(other.size()));
                data = data.left(cut) + other.mid(from);
            }
            break;
        }
        case 5: { // an interesting 32-bit value, big-endian
            static const uint32_t values[] = {0, 1, 0x7f, 0x80, 0xff, 0x7fff, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff, 0x10000};
            if (n >= 4) {
                const uint32_t v = values[rng() % (sizeof values / sizeof *values)];
                const int at = int(rng() % (n - 3));
                for (int i = 0; i < 4; ++i) data[at + i] = char((v >> (24 - 8 * i)) & 0xff);
            }
            break;
        }
        case 6: // truncate
            if (n) data.truncate(int(rng() % n));
            break;
        case 7: // duplicate a block
            if (n) {
                const int at = int(rng() % n);
                data.insert(at, data.mid(at, 1 + int(rng() % 64)));
            }
            break;
        }
    }
    if (data.size() > maxLen) data.truncate(maxLen);
    return data;
}

void addSeeds(const QString& path, std::vector<QByteArray>& seeds)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        for (const QFileInfo& f : QDir(path).entryInfoList(QDir::Files, QDir::Name)) addSeeds(f.filePath(), seeds);
    } else if (info.isFile()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) seeds.push_back(f.readAll());
    }
}

} // namespace

int main(int argc, char** argv)
{
    long runs = 10000;
    unsigned long long seed = 1;
    int maxLen = 64 * 1024;
    std::vector<QByteArray> seeds;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "-runs=", 6) == 0) runs = std::atol(a + 6);
        else if (std::strncmp(a, "-seed=", 6) == 0) seed = std::strtoull(a + 6, nullptr, 10);
        else if (std::strncmp(a, "-max_len=", 9) == 0) maxLen = std::atoi(a + 9);
        else addSeeds(QString::fromLocal8Bit(a), seeds);
    }
    seeds.push_back(QByteArray());  // the empty input is always tried
    std::mt19937_64 rng(seed);

    for (const QByteArray& s : seeds) {
        g_current = s;
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(g_current.constData()), size_t(g_current.size()));
    }
    for (long run = 0; run < runs; ++run) {
        g_current = mutate(seeds, rng, maxLen);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(g_current.constData()), size_t(g_current.size()));
    }
    std::printf("fuzz: %zu seeds, %ld mutated inputs, no failure\n", seeds.size() - 1, runs);
    return 0;
}
