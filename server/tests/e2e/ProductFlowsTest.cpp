// The whole product as a user and an operator meet it: the real voxbee on the
// headless desktop talking to the real voxbee-server, observed through the
// windows, the program's log, the speaker and the server's database.
#include "../FakeTranscriptionService.h"
#include "assistant/SpokenText.h"
#include "core/AppLog.h"
#include "integration/speech/output/SpeakerRecorder.h"
#include "RunningServer.h"
#include "SniffingRelay.h"
#include "speech/output/SpeechSplitter.h"
#include "support/DesktopDriver.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"
#include "support/TrayIcon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

const QString kEmail = QStringLiteral("e2e-user@example.com");
// What the server's test recogniser hears in any speech; the offline
// answerer explains it in a few sentences.
const QString kQuestion = QStringLiteral("怎么复制文件");

// Runs a tool to its end while the event loop keeps the relay moving.
QString run(const QString& program, const QStringList& arguments)
{
    return TestHelpers::runTool(program, arguments);
}

// Only for what must *not* happen within a while: there is nothing to await.
void pause(int ms)
{
    TestHelpers::waitUntil([] { return false; }, ms);
}

QString home(const QString& relative)
{
    return TestEnvironment::home() + QLatin1Char('/') + relative;
}

// Position of `line` in `text` after `from`, or -1.
qsizetype lineAfter(const QString& text, const QString& line, qsizetype from)
{
    return text.indexOf(line, from + 1);
}

class ProductFlowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestHelpers::haveHeadlessSession()) GTEST_SKIP() << "needs the headless session of make test";
        ASSERT_TRUE(desktop.takeTurn());
        // The tests of one process share a home: each starts from a first start.
        for (const char* folder : {".local/share/local.qmr.voxbee", ".config/local.qmr", ".local/state/Voxbee"})
            QDir(home(QString::fromUtf8(folder))).removeRecursively();
        QDir desktop(home(QStringLiteral("Desktop")));
        for (const QString& entry : desktop.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QDir(desktop.filePath(entry)).removeRecursively();
    }

    void TearDown() override { stopVoxbee(); }

    // The server (with `arguments`), the relay in front of it and a bundle
    // of the program whose backend is the relay.
    void startBackend(const QStringList& arguments = {})
    {
        server = std::make_unique<RunningServer>(arguments);
        ASSERT_NE(server->port(), 0) << server->log().toStdString();
        relay = std::make_unique<SniffingRelay>(server->port());
        // The program finds Info.json one folder above its own bin/; a
        // symbolic link would resolve to the build tree, so link the file.
        const QString bundle = home(QStringLiteral("Voxbee.app"));
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/bin")));
        const QString program = bundle + QStringLiteral("/bin/voxbee");
        QFile::remove(program);
        if (::link(QFile::encodeName(TestHelpers::binary(QStringLiteral("voxbee"))).constData(),
                   QFile::encodeName(program).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(TestHelpers::binary(QStringLiteral("voxbee")), program));
        }
        ASSERT_TRUE(TestHelpers::writeFile(
            bundle + QStringLiteral("/Info.json"),
            QJsonDocument(QJsonObject{{QStringLiteral("BackendBaseURL"), relay->baseUrl()}}).toJson()));
        voxbeeProgram = program;
    }

    // Starts the program and waits for its windows; retries while another
    // test's program holds the global hot key.
    void startVoxbee()
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            QFile::remove(logPath());
            voxbee.setProcessChannelMode(QProcess::ForwardedChannels);
            voxbee.start(voxbeeProgram, {});
            ASSERT_TRUE(voxbee.waitForStarted(5000));
            ASSERT_TRUE(TestHelpers::waitUntil([&] { return log().contains(QStringLiteral("窗口已请求显示")); }, 30000))
                << log().toStdString();
            if (!log().contains(QStringLiteral("全局快捷键注册失败"))) return;
            stopVoxbee();
            pause(1000);
        }
        FAIL() << "the global hot key stayed taken";
    }

    void stopVoxbee()
    {
        if (voxbee.state() == QProcess::NotRunning) return;
        voxbee.terminate();
        if (!voxbee.waitForFinished(10000)) {
            voxbee.kill();
            voxbee.waitForFinished(5000);
        }
    }

    static QString logPath() { return home(QStringLiteral(".local/state/Voxbee/Voxbee.log")); }
    static QString log() { return QString::fromUtf8(TestHelpers::readFile(logPath())); }

    bool waitForLog(const QString& text, int ms)
    {
        return TestHelpers::waitUntil([&] { return log().contains(text); }, ms);
    }

    // Visible top-level windows of the running program with this title.
    QStringList windowsNamed(const QString& title) const
    {
        return DesktopDriver::visibleWindows(voxbee.processId(), title);
    }

    bool waitForWindow(const QString& title, int ms = 15000)
    {
        QString window;
        return DesktopDriver::waitForWindow(voxbee.processId(), title, &window, ms);
    }

    // The requests that went through the relay, one line each.
    QString requestsSeen() const
    {
        static const QRegularExpression requestLine(QStringLiteral("(?:GET|POST|PUT|DELETE) \\S+ HTTP/1\\.1"));
        QStringList lines;
        for (auto it = requestLine.globalMatch(relay->sentToServer()); it.hasNext();)
            lines.append(it.next().captured());
        return lines.join(QLatin1Char('\n'));
    }

    QString whatWasSeen() const
    {
        return QStringLiteral("requests at the relay:\n") + requestsSeen() + QStringLiteral("\nthe program's log:\n") +
               log() + QStringLiteral("the server's log:\n") + server->log();
    }

    // The first start: the login window, an e-mail, a code, signed in.
    void signInThroughTheLoginWindow()
    {
        ASSERT_TRUE(waitForLog(QStringLiteral("没有登录状态，先显示登录窗口"), 5000)) << log().toStdString();
        QString login;
        ASSERT_TRUE(DesktopDriver::waitForWindow(voxbee.processId(), QStringLiteral("登录柚柚"), &login));
        // The e-mail field has the focus when the window opens. Tab order:
        // e-mail, code button, code, sign-in button, consent box.
        const QStringList tickConsent{
            QStringLiteral("Tab"),       QStringLiteral("Tab"),       QStringLiteral("Tab"),
            QStringLiteral("Tab"),       QStringLiteral("space"),     QStringLiteral("shift+Tab"),
            QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab")};
        // The window shows the code the development server echoes; we read
        // it from the reply on its way to the window. A try that ticked the
        // box but lost its Return is followed by one that only presses Return.
        ASSERT_TRUE(DesktopDriver::step({
            QStringLiteral("e-mail typed, consent given and a code requested"),
            [&](int attempt) {
                if (attempt == 0) {
                    if (auto typed = DesktopDriver::typeInto(login, kEmail); !typed) return typed;
                }
                return DesktopDriver::press(login, (attempt % 2 == 0 ? tickConsent : QStringList()) +
                                                       QStringList{QStringLiteral("Return")});
            },
            [&] { return !relay->devCode().isEmpty(); },
            [&] { return whatWasSeen(); },
            4,
        }));
        ASSERT_TRUE(relay->sentToServer().contains(kEmail)) << "the code went to another address\n"
                                                            << whatWasSeen().toStdString();
        // Return sent the request from the e-mail field and the focus stays
        // there. Once the window has the reply the code button counts down
        // and is skipped: the next field is the code. A Tab that came while
        // the window still waited skipped every disabled field to the
        // consent box, two fields behind the code.
        const QString code = relay->devCode();
        ASSERT_TRUE(DesktopDriver::step({
            QStringLiteral("code typed and the sign-in sent"),
            [&](int attempt) {
                const QStringList toTheCode =
                    attempt == 0 ? QStringList{QStringLiteral("Tab")}
                                 : QStringList{QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab")};
                if (auto moved = DesktopDriver::press(login, toTheCode); !moved) return moved;
                if (auto typed = DesktopDriver::typeInto(login, code); !typed) return typed;
                return DesktopDriver::press(login, {QStringLiteral("Return")});
            },
            [&] { return log().contains(QStringLiteral("登录成功：") + AppLog::maskedEmail(kEmail)); },
            [&] { return whatWasSeen(); },
            2,
            15000,
        }));
        ASSERT_TRUE(waitForWindow(QStringLiteral("柚柚")));
        ASSERT_TRUE(TestHelpers::waitUntil([&] { return windowsNamed(QStringLiteral("登录柚柚")).isEmpty(); }, 5000));
    }

    // The global hot key, pressed until the program answers with `reaction`
    // in its log (once more than before).
    void pressHotKey(const QString& reaction)
    {
        const qsizetype before = log().count(reaction);
        EXPECT_TRUE(DesktopDriver::step({
            QStringLiteral("hot key answered by ") + reaction,
            [](int) {
                DesktopDriver::pressGlobal({QStringLiteral("ctrl+alt+space")});
                return ::testing::AssertionSuccess();
            },
            [&] { return log().count(reaction) > before; },
            [&] { return log(); },
            2,
            15000,
        }));
    }

    QString trayIcon() const { return trayIconOfProcess(voxbee.processId()); }

    static void writeSettings(const QString& key, const QVariant& value)
    {
        QSettings settings(home(QStringLiteral(".config/local.qmr/voxbee.conf")), QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
    }

    // The hot key and the question spoken into the virtual microphone; the
    // program ends the recording by itself after a pause (in the text, or in
    // the sound when the recogniser sends no text until the end).
    void speakQuestion()
    {
        const QString wav = home(QStringLiteral("tmp/question.wav"));
        run(QStringLiteral("espeak-ng"),
            {QStringLiteral("-v"), QStringLiteral("cmn"), QStringLiteral("-w"), wav, kQuestion});
        EXPECT_GT(QFileInfo(wav).size(), 10000) << "espeak-ng made no speech";
        pressHotKey(QStringLiteral("开始录音，识别方式="));
        run(QStringLiteral("paplay"),
            {QStringLiteral("-d"), qEnvironmentVariable("VOXBEE_PULSE_MIC_SINK", QStringLiteral("voxbee_mic")), wav});
    }

    // One voice turn: the question spoken, the answer spoken to its end.
    // Returns what reached the speaker.
    QByteArray askByVoice()
    {
        SpeakerRecorder speaker;
        EXPECT_TRUE(speaker.start());
        speakQuestion();
        // Two seconds after the text (or, without text, the sound) last
        // changed the question goes out.
        EXPECT_TRUE(waitForLog(QStringLiteral("识别结果：") + kQuestion + QLatin1Char('\n'), 30000))
            << log().toStdString();
        EXPECT_TRUE(waitForLog(QStringLiteral("时间点：全部播完"), 90000)) << log().toStdString();
        return speaker.stop();
    }

    // The answer's spoken sentences, cut as the program cuts them.
    static QStringList spokenSentences(const QString& answer)
    {
        SpeechSplitter splitter;
        QStringList pieces = splitter.append(answer);
        if (const auto rest = splitter.finish()) pieces.append(*rest);
        QStringList spoken;
        for (const QString& piece : pieces) {
            if (const QString text = SpokenText::clean(piece); !text.isEmpty()) spoken.append(text);
        }
        return spoken;
    }

    static QString answerIn(const QString& text)
    {
        static const QRegularExpression answer(QStringLiteral("\\] 助手回答：(.*)\\n\\["),
                                               QRegularExpression::DotMatchesEverythingOption |
                                                   QRegularExpression::InvertedGreedinessOption);
        return answer.match(text).captured(1);
    }

    // `chain` appears in the log in this order.
    static void expectInOrder(const QString& text, const QStringList& chain)
    {
        qsizetype at = -1;
        for (const QString& label : chain) {
            const qsizetype found = lineAfter(text, QStringLiteral("] 时间点：") + label, at);
            ASSERT_GT(found, at) << label.toStdString() << " missing or out of order in\n" << text.toStdString();
            at = found;
        }
    }

    DesktopDriver desktop;
    std::unique_ptr<RunningServer> server;
    std::unique_ptr<SniffingRelay> relay;
    QString voxbeeProgram;
    QProcess voxbee;
};

TEST_F(ProductFlowsTest, FirstStartSignsInWithTheEmailedCodeAndTheNextStartGoesStraightIn)
{
    startBackend();
    startVoxbee();
    signInThroughTheLoginWindow();
    EXPECT_TRUE(server->log().contains(QStringLiteral("登录：用户"))) << server->log().toStdString();
    // No Secret Service runs here: the session went to the owner-only file.
    const QFileInfo secrets(home(QStringLiteral(".local/share/local.qmr.voxbee/secrets/local.qmr.voxbee.secrets")));
    ASSERT_TRUE(secrets.exists());
    EXPECT_EQ(secrets.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(TestHelpers::readFile(secrets.absoluteFilePath()).contains("backend-session-token"));

    stopVoxbee();
    startVoxbee();
    ASSERT_TRUE(waitForLog(QStringLiteral("已有登录状态，直接进入主界面"), 5000)) << log().toStdString();
    EXPECT_TRUE(waitForWindow(QStringLiteral("柚柚")));
    EXPECT_TRUE(windowsNamed(QStringLiteral("登录柚柚")).isEmpty());
    EXPECT_FALSE(log().contains(QStringLiteral("没有登录状态")));
}

TEST_F(ProductFlowsTest, AVoiceTurnIsHeardAnsweredAndSpokenByTheCloudVoice)
{
    writeSettings(QStringLiteral("recognizerProvider"), 1);
    startBackend({QStringLiteral("--test-asr-transcript"), kQuestion});
    startVoxbee();
    signInThroughTheLoginWindow();

    const QByteArray heard = askByVoice();
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("开始录音，识别方式=增强识别"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("自动改用系统识别"))) << text.toStdString();
    const QString answer = answerIn(text);
    EXPECT_FALSE(answer.isEmpty()) << text.toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("Command")) || answer.contains(QStringLiteral("⌘")))
        << answer.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("双向豆包 TTS 失败"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("界面错误"))) << text.toStdString();
    // Every sentence came back from the cloud voice.
    EXPECT_EQ(text.count(QStringLiteral("双向豆包句子合成完成")), spokenSentences(answer).size()) << text.toStdString();
    EXPECT_GT(SpeakerRecorder::peak(heard), 1000) << "nothing reached the speaker";

    // The timing lines of the turn, each chain in its causal order.
    expectInOrder(text, {QStringLiteral("识别完成"), QStringLiteral("后台返回第一个字"), QStringLiteral("后台回答完成"),
                         QStringLiteral("通知双向豆包结束本轮"), QStringLiteral("双向豆包会话结束（SessionFinished）"),
                         QStringLiteral("全部播完")});
    expectInOrder(text,
                  {QStringLiteral("识别完成"), QStringLiteral("双向豆包连接成功（SessionStarted）"),
                   QStringLiteral("双向豆包第一个音频小块"), QStringLiteral("双向豆包会话结束（SessionFinished）")});
    expectInOrder(
        text, {QStringLiteral("双向豆包第一个音频小块"), QStringLiteral("第一句语音开始"), QStringLiteral("全部播完")});
    // "准备就绪" again: the hot key starts a new turn at once.
    pressHotKey(QStringLiteral("开始录音，识别方式="));
    EXPECT_EQ(log().count(QStringLiteral("开始录音，识别方式=")), 2) << log().toStdString();
}

TEST_F(ProductFlowsTest, WhenTheCloudVoiceBreaksOffTheSystemVoiceReadsTheRestOnce)
{
    writeSettings(QStringLiteral("recognizerProvider"), 1);
    startBackend({QStringLiteral("--test-asr-transcript"), kQuestion, QStringLiteral("--test-tts-fail-after-sentences"),
                  QStringLiteral("1")});
    ASSERT_TRUE(server->log().contains(QStringLiteral("测试模式：语音合成连接读完 1 句后中断")));
    startVoxbee();
    signInThroughTheLoginWindow();

    const QByteArray heard = askByVoice();
    const QString text = log();
    EXPECT_TRUE(server->log().contains(QStringLiteral("语音合成连接读完 1 句后中断"))) << server->log().toStdString();
    const QStringList sentences = spokenSentences(answerIn(text));
    ASSERT_GE(sentences.size(), 2) << "the answer needs a second sentence to hand over\n" << text.toStdString();

    EXPECT_TRUE(text.contains(QStringLiteral("双向豆包 TTS 失败："))) << text.toStdString();
    static const QRegularExpression handedOver(QStringLiteral("豆包语音失败，剩余 (\\d+) 句改由系统语音接读"));
    const auto match = handedOver.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    const int bySystem = match.captured(1).toInt();
    const int byCloud = int(text.count(QStringLiteral("双向豆包句子合成完成")));
    // The cloud voice spoke the first sentence, the system voice the rest:
    // every sentence once, none twice.
    EXPECT_EQ(byCloud, 1) << text.toStdString();
    EXPECT_EQ(byCloud + bySystem, sentences.size()) << text.toStdString();
    EXPECT_GT(SpeakerRecorder::peak(heard), 1000) << "nothing reached the speaker";
    expectInOrder(text, {QStringLiteral("识别完成"), QStringLiteral("双向豆包第一个音频小块"),
                         QStringLiteral("切换到系统语音"), QStringLiteral("全部播完")});
    EXPECT_FALSE(text.contains(QStringLiteral("界面错误"))) << text.toStdString();
}

TEST_F(ProductFlowsTest, AVoiceQuestionIsTranscribedByTheTranscriptionServiceAndAnswered)
{
    FakeTranscriptionService transcription;
    transcription.body =
        QJsonDocument(QJsonObject{{QStringLiteral("text"), QString(QLatin1Char(' ') + kQuestion)}}).toJson();
    writeSettings(QStringLiteral("recognizerProvider"), 1);
    startBackend({QStringLiteral("--transcription-url"), transcription.baseUrl(),
                  QStringLiteral("--transcription-api-key"), QStringLiteral("sk-e2e")});
    ASSERT_TRUE(server->log().contains(QStringLiteral("语音识别使用转写接口"))) << server->log().toStdString();
    startVoxbee();
    signInThroughTheLoginWindow();

    const QByteArray heard = askByVoice();
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("豆包识别完成：") + kQuestion)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("自动改用系统识别"))) << text.toStdString();
    const QString answer = answerIn(text);
    EXPECT_TRUE(answer.contains(QStringLiteral("Command")) || answer.contains(QStringLiteral("⌘")))
        << answer.toStdString();
    EXPECT_GT(SpeakerRecorder::peak(heard), 1000) << "nothing reached the speaker";

    // The service heard the microphone: one utterance, as a 16 kHz mono WAV.
    ASSERT_EQ(transcription.requests().size(), 1);
    const LoopbackHttpServer::Request& request = transcription.requests()[0];
    EXPECT_EQ(request.header("authorization").value_or(QByteArray()), "Bearer sk-e2e");
    const auto fields = formFields(request);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->value("language"), "zh");
    const QByteArray wav = fields->value("file");
    const WavHeader header = WavHeader::read(wav);
    EXPECT_EQ(header.sampleRate, 16000u);
    EXPECT_EQ(header.channels, 1);
    EXPECT_EQ(header.bitsPerSample, 16);
    EXPECT_GT(header.dataBytes, 32000u) << "less than a second of audio";
    EXPECT_GT(SpeakerRecorder::peak(wav.mid(44)), 1000) << "the recording is silent";
}

TEST_F(ProductFlowsTest, ATranscriptionServiceThatIsDownIsNamedInChinese)
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 deadPort = closed.serverPort();
    closed.close();
    writeSettings(QStringLiteral("recognizerProvider"), 1);
    startBackend({QStringLiteral("--transcription-url"), QStringLiteral("http://127.0.0.1:%1/v1").arg(deadPort)});
    startVoxbee();
    signInThroughTheLoginWindow();

    speakQuestion();
    const QString unavailable = QStringLiteral("语音识别服务暂时不可用：连接失败");
    EXPECT_TRUE(waitForLog(QStringLiteral("豆包识别错误：语音识别出错（55000001）：") + unavailable, 15000))
        << log().toStdString();
    EXPECT_TRUE(server->log().contains(QStringLiteral("语音转写失败：") + unavailable)) << server->log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("识别结果："))) << log().toStdString();
}

TEST_F(ProductFlowsTest, LessonOneIsPassedByCopyingTheFileAndStaysLearnedAfterARestart)
{
    if (qEnvironmentVariable("VOXBEE_TRAY_HOST") != QLatin1String("1")) GTEST_SKIP() << "no tray host in this session";
    startBackend();
    startVoxbee();
    // The third entry of the tray menu: 快捷键闯关.
    ASSERT_TRUE(DesktopDriver::chooseFromTrayMenu(
        voxbee.processId(), {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down")},
        [&] { return !windowsNamed(QStringLiteral("快捷键闯关")).isEmpty(); }, QStringLiteral("快捷键闯关")));
    const QString window = windowsNamed(QStringLiteral("快捷键闯关")).first();
    // "开始这一课" is the first button of the bottom row (18 px margins).
    static const QRegularExpression size(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
    const int height =
        size.match(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window})).captured(2).toInt();
    ASSERT_GT(height, 100);
    static const QRegularExpression laidOut(QStringLiteral("闯关：课程 101 已布置到 (.+)\\n"));
    QString folder;
    ASSERT_TRUE(DesktopDriver::step({
        QStringLiteral("开始这一课 clicked"),
        [&](int) {
            DesktopDriver::click(window, 50, height - 33);
            return ::testing::AssertionSuccess();
        },
        [&] { return !(folder = laidOut.match(log()).captured(1)).isEmpty(); },
        [&] { return log(); },
        2,
    }));
    EXPECT_TRUE(folder.startsWith(home(QStringLiteral("Desktop/"))));
    ASSERT_TRUE(waitForLog(QStringLiteral("闯关：开始检查课程 101"), 5000)) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("课完成")));

    // What Command + C, Command + V in the file manager does. How soon the pass
    // follows is the 0.4-second check's business (unit tests on the virtual
    // clock); here only that the real program sees the real file.
    ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/素材/报告.txt"), folder + QStringLiteral("/完成区/报告.txt")));
    ASSERT_TRUE(waitForLog(QStringLiteral("] 闯关：单元 1 第 1 课完成（学习模式）"), 10000)) << log().toStdString();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/素材/报告.txt")));

    const auto learned = [] {
        return QSettings(home(QStringLiteral(".config/local.qmr/voxbee.conf")), QSettings::IniFormat)
            .value(QStringLiteral("challengeLearnedLessonIDs"))
            .toStringList();
    };
    stopVoxbee();
    EXPECT_EQ(learned(), QStringList{QStringLiteral("101")});
    startVoxbee();
    stopVoxbee();
    EXPECT_EQ(learned(), QStringList{QStringLiteral("101")});
}

TEST_F(ProductFlowsTest, AKilledProgramReportsOneAbnormalExitThatTheServerStores)
{
    startBackend();
    startVoxbee();
    voxbee.kill(); // SIGKILL: no handler runs
    ASSERT_TRUE(voxbee.waitForFinished(5000));
    startVoxbee();

    const auto storedKinds = [&] {
        return run(QStringLiteral("sqlite3"),
                   {server->databasePath(), QStringLiteral("SELECT kind FROM client_events;")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !storedKinds().isEmpty(); }, 30000))
        << log().toStdString() << server->log().toStdString();
    pause(1000); // a second upload would come right behind the first
    EXPECT_EQ(storedKinds(), QStringList{QStringLiteral("abnormal_exit")});
    // Filed under this installation.
    const QString installId = QSettings(home(QStringLiteral(".config/local.qmr/voxbee.conf")), QSettings::IniFormat)
                                  .value(QStringLiteral("clientDiagnostics.installId"))
                                  .toString();
    EXPECT_FALSE(installId.isEmpty());
    EXPECT_EQ(run(QStringLiteral("sqlite3"),
                  {server->databasePath(), QStringLiteral("SELECT install_id FROM client_events;")})
                  .trimmed(),
              installId);
    // SIGTERM (a log-out, `kill`) quits like the menu does: a clean exit,
    // and the next start reports nothing.
    voxbee.terminate();
    ASSERT_TRUE(voxbee.waitForFinished(10000));
    EXPECT_EQ(voxbee.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(voxbee.exitCode(), 0);
    EXPECT_EQ(TestHelpers::readFile(home(QStringLiteral(".local/share/local.qmr.voxbee/diagnostics-run-state"))),
              QByteArray("clean_exit"));
    startVoxbee();
    // Anything pending would go out at once; give it time to arrive.
    pause(3000);
    EXPECT_EQ(storedKinds(), QStringList{QStringLiteral("abnormal_exit")});
}

// --- asking on a machine without a recogniser of its own ---------------------

// The program run once more from the same bundle, to its end.
struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};
Finished runProgram(const QString& program, const QStringList& arguments, int ms = 60000)
{
    QProcess process;
    process.start(program, arguments);
    TestHelpers::waitUntil([&] { return process.state() == QProcess::NotRunning; }, ms);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return {-1, QString(), QStringLiteral("did not end")};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

TEST_F(ProductFlowsTest, WithoutARecogniserTheHotKeyOffersTheFieldAndATypedQuestionIsAnsweredAloud)
{
    // The server has no speech keys: it refuses recognition.
    startBackend();
    startVoxbee();
    signInThroughTheLoginWindow();
    ASSERT_TRUE(waitForLog(QStringLiteral("启动时语音识别权限：不可用"), 10000)) << log().toStdString();

    pressHotKey(QStringLiteral("本机没有系统识别，请用户直接输入问题"));
    EXPECT_TRUE(log().contains(QStringLiteral("本机没有系统识别，改用增强识别"))) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("启动录音失败"))) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("界面错误"))) << log().toStdString();
    QString window;
    ASSERT_TRUE(DesktopDriver::waitForWindow(voxbee.processId(), QStringLiteral("柚柚"), &window));

    // The field has the keyboard focus inside the window: typing goes there.
    SpeakerRecorder speaker;
    ASSERT_TRUE(speaker.start());
    ASSERT_TRUE(DesktopDriver::step({
        QStringLiteral("question typed and sent"),
        [&](int) {
            if (auto typed = DesktopDriver::typeInto(window, kQuestion); !typed) return typed;
            return DesktopDriver::press(window, {QStringLiteral("Return")});
        },
        [&] { return log().contains(QStringLiteral("输入的问题：") + kQuestion + QLatin1Char('\n')); },
        [&] { return log(); },
        1,
        15000,
    }));
    ASSERT_TRUE(waitForLog(QStringLiteral("时间点：全部播完"), 90000)) << log().toStdString();
    const QByteArray heard = speaker.stop();

    const QString text = log();
    const QString answer = answerIn(text);
    EXPECT_TRUE(answer.contains(QStringLiteral("Command")) || answer.contains(QStringLiteral("⌘")))
        << answer.toStdString();
    EXPECT_GT(SpeakerRecorder::peak(heard), 1000) << "nothing reached the speaker";
    expectInOrder(text, {QStringLiteral("问题已发送"), QStringLiteral("后台返回第一个字"),
                         QStringLiteral("后台回答完成"), QStringLiteral("全部播完")});
}

TEST_F(ProductFlowsTest, AskPrintsTheAnswerOfTheStoredSession)
{
    startBackend();
    // Not signed in yet: a Chinese message and a failure status.
    const Finished before = runProgram(voxbeeProgram, {QStringLiteral("--ask"), kQuestion});
    EXPECT_EQ(before.exitCode, 3) << before.err.toStdString();
    EXPECT_TRUE(before.err.contains(QStringLiteral("还没有登录"))) << before.err.toStdString();
    EXPECT_TRUE(before.out.isEmpty());

    startVoxbee();
    signInThroughTheLoginWindow();
    stopVoxbee();
    const qsizetype logSize = log().size();

    const Finished asked = runProgram(voxbeeProgram, {QStringLiteral("--ask"), kQuestion});
    EXPECT_EQ(asked.exitCode, 0) << asked.err.toStdString();
    EXPECT_TRUE(asked.out.contains(QStringLiteral("Command")) || asked.out.contains(QStringLiteral("⌘")))
        << asked.out.toStdString();
    EXPECT_TRUE(asked.err.isEmpty()) << asked.err.toStdString();
    EXPECT_EQ(log().size(), logSize) << "the program's log is left alone";
    // The same prompt as the window: machine facts and the knowledge entries.
    EXPECT_TRUE(relay->sentToServer().contains(QStringLiteral("用户问题：\\n") + kQuestion))
        << relay->sentToServer().toStdString();

    // The backend gone (nothing listens at its address): the Chinese message
    // and a failure status.
    relay.reset();
    server.reset();
    const Finished offline = runProgram(voxbeeProgram, {QStringLiteral("--ask"), kQuestion});
    EXPECT_NE(offline.exitCode, 0);
    EXPECT_FALSE(offline.err.trimmed().isEmpty());
    EXPECT_TRUE(offline.err.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
        << offline.err.toStdString();
}

TEST_F(ProductFlowsTest, ASecondLaunchShowsTheRunningProgramAndEnds)
{
    if (qEnvironmentVariable("VOXBEE_TRAY_HOST") != QLatin1String("1")) GTEST_SKIP() << "no tray host in this session";
    startBackend();
    startVoxbee();
    QString firstIcon;
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !(firstIcon = trayIcon()).isEmpty(); }, 10000));

    const Finished second = runProgram(voxbeeProgram, {}, 20000);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(second.out.contains(QStringLiteral("柚柚已经在运行"))) << second.out.toStdString();
    ASSERT_TRUE(waitForLog(QStringLiteral("收到后来启动的柚柚的请求：show"), 5000)) << log().toStdString();
    EXPECT_EQ(log().count(QStringLiteral("柚柚 1.2.3 启动")), 1) << "the first one's log was not emptied";
    EXPECT_EQ(log().count(QStringLiteral("全局快捷键：")), 1) << log().toStdString();
    // Still the one icon of the first program; the tray host may take a
    // moment to list it again while the second program comes and goes.
    QString icon;
    EXPECT_TRUE(TestHelpers::waitUntil([&] { return (icon = trayIcon()) == firstIcon; }, 5000))
        << "tray icon now " << icon.toStdString() << ", first " << firstIcon.toStdString();
    EXPECT_TRUE(waitForWindow(QStringLiteral("登录柚柚")) || waitForWindow(QStringLiteral("柚柚")));

    // `--help` lists the modes and starts nothing.
    const Finished help = runProgram(voxbeeProgram, {QStringLiteral("--help")}, 20000);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--ask", "--toggle", "--help", "--render-screenshots"})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(option))) << option;
    EXPECT_FALSE(log().contains(QStringLiteral("收到后来启动的柚柚的请求：toggle")));

    // Ending the program closes the login window without taking that for the
    // user leaving it.
    stopVoxbee();
    EXPECT_FALSE(log().contains(QStringLiteral("未登录，先进入主界面"))) << log().toStdString();
}

TEST_F(ProductFlowsTest, ToggleStartsAndStopsARecordingInTheRunningProgram)
{
    // A whole-utterance service that answers with the question.
    FakeTranscriptionService transcription;
    transcription.body = QJsonDocument(QJsonObject{{QStringLiteral("text"), kQuestion}}).toJson();
    writeSettings(QStringLiteral("recognizerProvider"), 1);
    startBackend({QStringLiteral("--transcription-url"), transcription.baseUrl()});
    // Nothing runs yet: the command says so.
    const Finished nobody = runProgram(voxbeeProgram, {QStringLiteral("--toggle")}, 20000);
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_TRUE(nobody.err.contains(QStringLiteral("柚柚没有在运行"))) << nobody.err.toStdString();

    startVoxbee();
    signInThroughTheLoginWindow();
    EXPECT_EQ(runProgram(voxbeeProgram, {QStringLiteral("--toggle")}, 20000).exitCode, 0);
    ASSERT_TRUE(waitForLog(QStringLiteral("开始录音，识别方式=增强识别"), 10000)) << log().toStdString();
    ASSERT_TRUE(waitForLog(QStringLiteral("豆包识别配置已发送"), 10000)) << log().toStdString();
    // A long question; the second toggle comes in the middle of it, where no
    // pause can have ended the recording.
    const QString wav = home(QStringLiteral("tmp/long-question.wav"));
    run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("cmn"), QStringLiteral("-w"), wav,
                                      QStringLiteral("我想知道在访达里怎么复制文件，然后把它粘贴到另一个文件夹里，"
                                                     "还有怎么一次选中很多个文件，再把它们一起移到废纸篓")});
    QProcess player;
    player.start(
        QStringLiteral("paplay"),
        {QStringLiteral("-d"), qEnvironmentVariable("VOXBEE_PULSE_MIC_SINK", QStringLiteral("voxbee_mic")), wav});
    ASSERT_TRUE(player.waitForStarted(5000));
    pause(4000);
    EXPECT_FALSE(log().contains(QStringLiteral("识别结果："))) << log().toStdString();
    EXPECT_EQ(runProgram(voxbeeProgram, {QStringLiteral("--toggle")}, 20000).exitCode, 0);
    player.kill();
    player.waitForFinished(5000);
    EXPECT_TRUE(waitForLog(QStringLiteral("识别结果：") + kQuestion + QLatin1Char('\n'), 30000)) << log().toStdString();
    EXPECT_EQ(log().count(QStringLiteral("收到后来启动的柚柚的请求：toggle")), 2);
    EXPECT_FALSE(log().contains(QStringLiteral("停顿两秒，结束录音"))) << log().toStdString();
    EXPECT_EQ(transcription.requests().size(), 1);
}

} // namespace
