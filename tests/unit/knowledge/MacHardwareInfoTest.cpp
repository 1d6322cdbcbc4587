#include "knowledge/MacHardwareInfo.h"
#include "platform/testing/FakeFingerprintProbe.h"

#include "support/TestHelpers.h"
#include "unit/knowledge/KnowledgePrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

const char* kIntelCpuinfo = "processor\t: 0\n"
                            "vendor_id\t: GenuineIntel\n"
                            "model name\t: 11th Gen Intel(R) Core(TM)  i7-1165G7 @ 2.80GHz\n"
                            "\n"
                            "processor\t: 1\n"
                            "model name\t: 11th Gen Intel(R) Core(TM)  i7-1165G7 @ 2.80GHz\n";
const char* kMeminfo16 = "MemTotal:       16213128 kB\nMemFree:         9120044 kB\n";

// A system root laid out like /sys and /proc, holding only the given files.
class FixtureRoot {
public:
    explicit FixtureRoot(const std::map<QString, QByteArray>& files)
    {
        for (const auto& [path, content] : files)
            TestHelpers::writeFile(m_dir.filePath(path), content);
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

const QString kName = QStringLiteral("sys/devices/virtual/dmi/id/product_name");
const QString kVersion = QStringLiteral("sys/devices/virtual/dmi/id/product_version");
const QString kDeviceTree = QStringLiteral("sys/firmware/devicetree/base/model");
const QString kCpu = QStringLiteral("proc/cpuinfo");
const QString kMem = QStringLiteral("proc/meminfo");

TEST(MacHardwareInfoTest, LoadReadsEachSourceIntoItsField)
{
    struct Case {
        const char* name;
        std::map<QString, QByteArray> files;
        FingerprintState fingerprint;
        QString summary;
    };
    const Case cases[] = {
        {"every source present",
         {{kName, "20XW0055GE\n"}, {kVersion, "ThinkPad X1 Carbon Gen 9\n"}, {kCpu, kIntelCpuinfo}, {kMem, kMeminfo16}},
         FingerprintState::enrolled,
         QStringLiteral("20XW0055GE，型号标识 ThinkPad X1 Carbon Gen 9，芯片或处理器 11th Gen Intel(R) Core(TM) "
                        "i7-1165G7 @ 2.80GHz，内存 16 GB，触控 ID 可用，但不是触控 ID")},
        {"no version: the identifier falls back to the kernel model",
         {{kName, "MacBookPro11,1\n"}, {kMem, kMeminfo16}},
         FingerprintState::noReader,
         QStringLiteral("MacBookPro11,1，型号标识 MacBookPro11,1，内存 16 GB，触控 ID 没有可用的触控 ID")},
        {"firmware placeholders say nothing",
         {{kName, "System Product Name\n"}, {kVersion, "To Be Filled By O.E.M.\n"}, {kCpu, kIntelCpuinfo}},
         FingerprintState::notEnrolled,
         QStringLiteral(
             "芯片或处理器 11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz，触控 ID 有硬件，但还没有录入指纹")},
        {"device-tree machines name themselves there",
         {{kDeviceTree, QByteArray("Apple MacBook Air (M1, 2020)\0", 29)},
          {kCpu, "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x61\n"}},
         FingerprintState::unknown,
         QStringLiteral("Apple MacBook Air (M1, 2020)，触控 ID 无法确认")},
        {"nothing readable but the probe", {}, FingerprintState::unknown, QStringLiteral("触控 ID 无法确认")},
    };
    for (const Case& c : cases) {
        const FixtureRoot root(c.files);
        const FakeFingerprintProbe probe(c.fingerprint);
        const MacHardwareInfo info = MacHardwareInfo::load(probe, root.path());
        EXPECT_EQ(info.summary(), c.summary) << c.name;
        EXPECT_EQ(probe.calls, 1) << c.name;
    }
}

TEST(MacHardwareInfoTest, SummaryKeepsOrderLabelsAndSkipsAbsentOrEmptyFields)
{
    struct Case {
        MacHardwareInfo info;
        QString summary;
    };
    const Case cases[] = {
        {{}, QStringLiteral("未知")},
        {{QString(), QString(), QString(), QString(), QString()}, QStringLiteral("未知")},
        // What a Mac reports when its hardware profiler is unavailable.
        {{std::nullopt, QStringLiteral("MacBookPro18,3"), std::nullopt, std::nullopt,
          QStringLiteral("没有可用的触控 ID")},
         QStringLiteral("型号标识 MacBookPro18,3，触控 ID 没有可用的触控 ID")},
        {{QStringLiteral("MacBook Air"), QStringLiteral("Mac14,2"), QStringLiteral("Apple M2"), QStringLiteral("8 GB"),
          QStringLiteral("已录入指纹，可用")},
         QStringLiteral("MacBook Air，型号标识 Mac14,2，芯片或处理器 Apple M2，内存 8 GB，触控 ID 已录入指纹，可用")},
        {{QStringLiteral("iMac"), QString(), QStringLiteral("Intel Core i5"), std::nullopt, std::nullopt},
         QStringLiteral("iMac，芯片或处理器 Intel Core i5")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.info.summary(), c.summary);
}

TEST(MacHardwareInfoTest, FingerprintStatesReadAsTouchIDTexts)
{
    EXPECT_EQ(MacHardwareInfo::touchIDStatusText(FingerprintState::unknown), QStringLiteral("无法确认"));
    EXPECT_EQ(MacHardwareInfo::touchIDStatusText(FingerprintState::noReader), QStringLiteral("没有可用的触控 ID"));
    EXPECT_EQ(MacHardwareInfo::touchIDStatusText(FingerprintState::notEnrolled),
              QStringLiteral("有硬件，但还没有录入指纹"));
    EXPECT_EQ(MacHardwareInfo::touchIDStatusText(FingerprintState::enrolled), QStringLiteral("可用，但不是触控 ID"));
}

TEST(MacHardwareInfoTest, MemoryIsWordedAsTheInstalledSize)
{
    struct Case {
        qint64 totalKiB;
        const char* expected;
    };
    const Case cases[] = {
        {16213128, "16 GB"}, // 15.5 GiB seen by the kernel
        {8053040, "8 GB"},   // 7.7 GiB
        {24683612, "24 GB"}, // 23.5 GiB
        {65329000, "64 GB"}, // 62.3 GiB: a few percent kept by the kernel
        {18253611, "18 GB"}, // 17.4 GiB
        {5033164, "5 GB"},   // 4.8 GiB virtual machine: not a module size, next whole gigabyte
        {8388608, "8 GB"},   // exactly 8 GiB
        {481280, "512 MB"},  // 470 MiB
        {1015808, "1 GB"},   // 992 MiB rounds up to a whole gigabyte
        {1, "64 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MacHardwareInfo::memoryText(c.totalKiB), QString::fromUtf8(c.expected)) << c.totalKiB;

    EXPECT_EQ(MacHardwareInfo::memorySize(QString::fromUtf8(kMeminfo16)), QStringLiteral("16 GB"));
    EXPECT_EQ(MacHardwareInfo::memorySize(QStringLiteral("MemFree: 100 kB\n")), std::nullopt);
    EXPECT_EQ(MacHardwareInfo::memorySize(QStringLiteral("MemTotal: lots kB\n")), std::nullopt);
    EXPECT_EQ(MacHardwareInfo::memorySize(QStringLiteral("MemTotal: 0 kB\n")), std::nullopt);
    EXPECT_EQ(MacHardwareInfo::memorySize(QStringLiteral("MemTotal: 16 GB\n")), std::nullopt) << "unknown unit";
    EXPECT_EQ(MacHardwareInfo::memorySize(QString()), std::nullopt);
}

TEST(MacHardwareInfoTest, ProcessorNameComesFromTheFirstKnownKey)
{
    struct Case {
        const char* name;
        const char* cpuinfo;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"x86", kIntelCpuinfo, QStringLiteral("11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz")},
        {"model name wins over later keys even when it comes last",
         "Hardware\t: BCM2835\nmodel name\t: ARMv7 Processor rev 4 (v7l)\n",
         QStringLiteral("ARMv7 Processor rev 4 (v7l)")},
        {"board name on ARM", "processor\t: 0\nBogoMIPS\t: 38.40\nHardware\t: BCM2835\n", QStringLiteral("BCM2835")},
        {"POWER", "processor\t: 0\ncpu\t\t: POWER9 (architected), altivec supported\n",
         QStringLiteral("POWER9 (architected), altivec supported")},
        {"an empty value is skipped", "model name\t:   \nHardware\t: Generic\n", QStringLiteral("Generic")},
        {"nothing to name", "processor\t: 0\nflags\t: fpu vme\n", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MacHardwareInfo::processorName(QString::fromUtf8(c.cpuinfo)), c.expected) << c.name;
}

TEST(MacHardwareInfoTest, KernelModelIsTheProductNameOrUnknown)
{
    const FixtureRoot named({{kName, "Latitude 7420\n"}});
    EXPECT_EQ(MacHardwareInfo::kernelModel(named.path()), QStringLiteral("Latitude 7420"));
    EXPECT_EQ(MacHardwareInfo::macModel(named.path()), QStringLiteral("Latitude 7420"));

    const FixtureRoot empty({{kName, "\n"}});
    EXPECT_EQ(MacHardwareInfo::kernelModel(empty.path()), std::nullopt);
    EXPECT_EQ(MacHardwareInfo::macModel(empty.path()), QStringLiteral("unknown"));
    const FixtureRoot none({});
    EXPECT_EQ(MacHardwareInfo::macModel(none.path()), QStringLiteral("unknown"));
}

} // namespace
