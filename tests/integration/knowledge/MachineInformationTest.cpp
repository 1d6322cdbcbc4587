#include "knowledge/MacHardwareInfo.h"
#include "platform/linux/FprintdFingerprintProbe.h"

#include "support/TestHelpers.h"
#include "unit/knowledge/KnowledgePrinters.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

namespace {

// What one fake reader answers when asked for the user's enrolled fingers.
enum class ReaderAnswer { fingers, noEnrolledPrints, permissionDenied, silence };

// Shared by the fake objects (which answer on their own thread) and the test.
struct FakeFprintdState {
    QMutex mutex;
    std::map<QString, ReaderAnswer> readers; // object path -> answer
};

class FakeFprintManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")
public:
    explicit FakeFprintManager(FakeFprintdState& state) : m_state(state) {}

public Q_SLOTS:
    QList<QDBusObjectPath> GetDevices()
    {
        QMutexLocker lock(&m_state.mutex);
        QList<QDBusObjectPath> paths;
        for (const auto& entry : m_state.readers)
            paths << QDBusObjectPath(entry.first);
        return paths;
    }

private:
    FakeFprintdState& m_state;
};

class FakeFprintDevice : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")
public:
    FakeFprintDevice(FakeFprintdState& state, QString path) : m_state(state), m_path(std::move(path)) {}

public Q_SLOTS:
    QStringList ListEnrolledFingers(const QString& username)
    {
        if (!username.isEmpty()) {
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.PermissionDenied"), username);
            return {};
        }
        ReaderAnswer answer;
        {
            QMutexLocker lock(&m_state.mutex);
            answer = m_state.readers.at(m_path);
        }
        switch (answer) {
        case ReaderAnswer::fingers:
            return {QStringLiteral("right-index-finger")};
        case ReaderAnswer::noEnrolledPrints:
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"), QStringLiteral("none"));
            break;
        case ReaderAnswer::permissionDenied:
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.PermissionDenied"), QStringLiteral("no"));
            break;
        case ReaderAnswer::silence:
            setDelayedReply(true); // never answered: the caller must give up
            break;
        }
        return {};
    }

private:
    FakeFprintdState& m_state;
    QString m_path;
};

const QString kReaderA = QStringLiteral("/net/reactivated/Fprint/Device/0");
const QString kReaderB = QStringLiteral("/net/reactivated/Fprint/Device/1");

// A stand-in fprintd on the test session's bus, served from its own thread and
// connection so that the probe's blocking calls really cross the bus.
class FakeFprintd {
public:
    FakeFprintd()
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fprintd"))),
          m_manager(m_state), m_readerA(m_state, kReaderA), m_readerB(m_state, kReaderB)
    {
        m_thread.start();
        for (QObject* object :
             {static_cast<QObject*>(&m_manager), static_cast<QObject*>(&m_readerA), static_cast<QObject*>(&m_readerB)})
            object->moveToThread(&m_thread);
        m_connection.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"), &m_manager,
                                    QDBusConnection::ExportAllSlots);
        m_connection.registerObject(kReaderA, &m_readerA, QDBusConnection::ExportAllSlots);
        m_connection.registerObject(kReaderB, &m_readerB, QDBusConnection::ExportAllSlots);
    }
    ~FakeFprintd()
    {
        m_connection.unregisterService(QStringLiteral("net.reactivated.Fprint"));
        m_connection.unregisterObject(QStringLiteral("/net/reactivated/Fprint/Manager"));
        m_connection.unregisterObject(kReaderA);
        m_connection.unregisterObject(kReaderB);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-fprintd"));
        m_thread.quit();
        m_thread.wait();
    }

    bool claimName() { return m_connection.registerService(QStringLiteral("net.reactivated.Fprint")); }
    void releaseName() { m_connection.unregisterService(QStringLiteral("net.reactivated.Fprint")); }
    void setReaders(std::map<QString, ReaderAnswer> readers)
    {
        QMutexLocker lock(&m_state.mutex);
        m_state.readers = std::move(readers);
    }

private:
    FakeFprintdState m_state;
    QThread m_thread;
    QDBusConnection m_connection;
    FakeFprintManager m_manager;
    FakeFprintDevice m_readerA;
    FakeFprintDevice m_readerB;
};

TEST(FprintdFingerprintProbeTest, ReadsReadersAndEnrolledFingersOverTheBus)
{
    if (!TestHelpers::haveHeadlessSession() || !QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the headless session's D-Bus";

    FakeFprintd fprintd;
    const FprintdFingerprintProbe probe(QDBusConnection::sessionBus(), 1000);
    EXPECT_EQ(probe.state(), FingerprintState::unknown) << "no fingerprint service on the bus";

    ASSERT_TRUE(fprintd.claimName());
    struct Case {
        const char* name;
        std::map<QString, ReaderAnswer> readers;
        FingerprintState expected;
    };
    const Case cases[] = {
        {"service without readers", {}, FingerprintState::noReader},
        {"reader without fingers", {{kReaderA, ReaderAnswer::noEnrolledPrints}}, FingerprintState::notEnrolled},
        {"reader with a finger", {{kReaderA, ReaderAnswer::fingers}}, FingerprintState::enrolled},
        {"a second reader with a finger counts",
         {{kReaderA, ReaderAnswer::noEnrolledPrints}, {kReaderB, ReaderAnswer::fingers}},
         FingerprintState::enrolled},
        {"a reader that refuses to tell", {{kReaderA, ReaderAnswer::permissionDenied}}, FingerprintState::unknown},
        {"one empty reader and one that refuses",
         {{kReaderA, ReaderAnswer::noEnrolledPrints}, {kReaderB, ReaderAnswer::permissionDenied}},
         FingerprintState::unknown},
        {"a reader that never answers", {{kReaderA, ReaderAnswer::silence}}, FingerprintState::unknown},
    };
    for (const Case& c : cases) {
        fprintd.setReaders(c.readers);
        EXPECT_EQ(probe.state(), c.expected) << c.name;
    }

    fprintd.setReaders({{kReaderA, ReaderAnswer::noEnrolledPrints}});
    EXPECT_EQ(MacHardwareInfo::load(probe).touchIDStatus, QStringLiteral("有硬件，但还没有录入指纹"));
    fprintd.releaseName();
}

TEST(FprintdFingerprintProbeTest, NoBusMeansUnknown)
{
    const FprintdFingerprintProbe probe(QDBusConnection(QStringLiteral("never-connected")), 1000);
    EXPECT_EQ(probe.state(), FingerprintState::unknown);
}

TEST(MacHardwareInfoLoadTest, DescribesThisMachine)
{
    const FprintdFingerprintProbe probe;
    const MacHardwareInfo info = MacHardwareInfo::load(probe);
    const QString summary = info.summary();
    EXPECT_FALSE(summary.isEmpty());
    EXPECT_NE(summary, QStringLiteral("未知")) << "the fingerprint state is always known to be known or not";
    EXPECT_TRUE(summary.contains(QStringLiteral("触控 ID "))) << qPrintable(summary);
    const QStringList states = {QStringLiteral("无法确认"), QStringLiteral("没有可用的触控 ID"),
                                QStringLiteral("有硬件，但还没有录入指纹"), QStringLiteral("可用，但不是触控 ID")};
    EXPECT_TRUE(states.contains(info.touchIDStatus.value_or(QString()))) << qPrintable(summary);
    // Every Linux kernel reports its memory.
    EXPECT_TRUE(summary.contains(QStringLiteral("内存 "))) << qPrintable(summary);
    EXPECT_FALSE(MacHardwareInfo::macModel().isEmpty());
}

} // namespace

#include "MachineInformationTest.moc"
