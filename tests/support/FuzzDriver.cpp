// Replays inputs through a fuzz target in the normal build, so that every
// seed and every input that once failed is checked by the ordinary tests.
// Usage: fuzz_<name> <file-or-folder>...  (folders: their files, by name;
// a missing path is skipped). A crash or sanitizer report ends the process.
// The search for new inputs is libFuzzer's, in the fuzz build.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int replay(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        int count = 0;
        for (const QFileInfo& f : QDir(path).entryInfoList(QDir::Files, QDir::Name))
            count += replay(f.filePath());
        return count;
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return 0;
    // A private copy of exactly the file's bytes, so ASan sees any over-read.
    const QByteArray bytes = file.readAll();
    std::fprintf(stderr, "fuzz: %s\n", qPrintable(path));
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    int count = 0;
    static const uint8_t none = 0;
    LLVMFuzzerTestOneInput(&none, 0); // the empty input is always tried
    for (int i = 1; i < argc; ++i)
        count += replay(QString::fromLocal8Bit(argv[i]));
    std::printf("fuzz: %d inputs replayed, no failure\n", count);
    return 0;
}
