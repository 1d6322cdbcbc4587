#include "speech/output/VolcengineBidirectionalTTSClient.h"

#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/QtWebSocket.h"

#include "support/TestHelpers.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

namespace P = VolcengineBidirectionalTTSProtocol;

namespace {

// A synthesis service on loopback speaking the real frames: it accepts the
// connection and the session, answers every sentence with two chunks of PCM
// (the sentence's index in every sample) and finishes the session on request.
// `failAfterSentences` makes it report a session failure instead of
// synthesizing that sentence.
class LoopbackSynthesisService {
public:
    LoopbackSynthesisService() : m_server(QStringLiteral("tts"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            QWebSocket* peer = m_server.nextPendingConnection();
            authorization = peer->request().rawHeader("Authorization");
            path = peer->requestUrl().path();
            QObject::connect(peer, &QWebSocket::binaryMessageReceived, peer,
                             [this, peer](const QByteArray& frame) { handle(peer, frame); });
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/voice/tts").arg(m_server.serverPort())); }

    QByteArray authorization;
    QString path;
    QStringList events; // "1", "100:<speaker>", "200:<text>", "102", "2"
    int failAfterSentences = -1;

private:
    void handle(QWebSocket* peer, const QByteArray& frame)
    {
        const auto request = P::parseRequest(frame);
        if (!request) return;
        const QJsonObject params = QJsonDocument::fromJson(request->payload).object()["req_params"].toObject();
        switch (request->event) {
        case P::Event::startConnection:
            events << QStringLiteral("1");
            peer->sendBinaryMessage(
                P::response(P::MessageType::fullServerResponse, P::Event::connectionStarted, "conn", "{}"));
            break;
        case P::Event::startSession:
            events << QStringLiteral("100:") + params["speaker"].toString();
            m_session = request->sessionID.toUtf8();
            reply(peer, P::Event::sessionStarted, "{}");
            break;
        case P::Event::taskRequest: {
            const QString text = params["text"].toString();
            events << QStringLiteral("200:") + text;
            if (m_sentences == failAfterSentences) {
                reply(peer, P::Event::sessionFailed, "{\"error\":\"quota exceeded\"}");
                break;
            }
            const char sample = char(++m_sentences);
            reply(peer, P::Event::sentenceStart, "{}");
            for (int chunk = 0; chunk < 2; ++chunk) {
                peer->sendBinaryMessage(P::response(P::MessageType::audioOnlyResponse, P::Event::audioResponse,
                                                    m_session, QByteArray(4800, sample)));
            }
            reply(peer, P::Event::sentenceEnd,
                  QJsonDocument(QJsonObject{{"text", text}}).toJson(QJsonDocument::Compact));
            break;
        }
        case P::Event::finishSession:
            events << QStringLiteral("102");
            reply(peer, P::Event::sessionFinished, "{}");
            break;
        case P::Event::finishConnection:
            events << QStringLiteral("2");
            break;
        default:
            events << QString::number(request->event);
        }
    }
    void reply(QWebSocket* peer, qint32 event, const QByteArray& payload)
    {
        peer->sendBinaryMessage(P::response(P::MessageType::fullServerResponse, event, m_session, payload));
    }

    QWebSocketServer m_server;
    QByteArray m_session;
    int m_sentences = 0;
};

class TTSClientLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        client = VolcengineBidirectionalTTSClient::create(
            [this] {
                return TTSEndpoint{service.url(), {{"Authorization", "Bearer loopback"}}};
            },
            std::make_shared<QtWebSocketFactory>(), queues, std::make_shared<QtScheduler>(),
            std::make_shared<QtMainQueue>());
        client->onAudioChunk = [this](const QByteArray& pcm, const QUuid& token) {
            onMainThread &= QThread::currentThread() == qApp->thread();
            if (token == this->token) audio += pcm;
        };
        client->onSentenceEnd = [this](const QString& s, const QUuid&) { sentenceEnds << s; };
        client->onFinished = [this](const QUuid& t) {
            outcomes << (t == token ? QStringLiteral("finished") : QStringLiteral("finished (stale)"));
        };
        client->onError = [this](const VolcengineBidirectionalError& e, const QStringList& unplayed, const QUuid&) {
            outcomes << e.description();
            this->unplayed = unplayed;
        };
    }

    LoopbackSynthesisService service;
    QtSerialQueueFactory queues;
    std::shared_ptr<VolcengineBidirectionalTTSClient> client;
    QUuid token;
    QByteArray audio;
    QStringList sentenceEnds;
    QStringList outcomes;
    QStringList unplayed;
    bool onMainThread = true;
};

TEST_F(TTSClientLoopbackTest, SpeaksAnAnswerAndFinishes)
{
    token = client->start(QStringLiteral("zh_female_yingyujiaoxue_uranus_bigtts")).value();
    client->sendText(QStringLiteral("第一句。"));
    client->sendText(QStringLiteral("第二句。"));
    client->finish();
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !outcomes.isEmpty(); }, 10000));
    TestHelpers::waitUntil([] { return false; }, 100);

    EXPECT_EQ(outcomes, QStringList{QStringLiteral("finished")});
    EXPECT_EQ(service.authorization, QByteArray("Bearer loopback"));
    EXPECT_EQ(service.path, QStringLiteral("/v1/voice/tts"));
    EXPECT_EQ(service.events, (QStringList{"1", "100:zh_female_yingyujiaoxue_uranus_bigtts", "200:第一句。",
                                           "200:第二句。", "102", "2"}));
    EXPECT_EQ(sentenceEnds, (QStringList{"第一句。", "第二句。"}));
    EXPECT_EQ(audio, QByteArray(9600, '\1') + QByteArray(9600, '\2')) << "every chunk, in order";
    EXPECT_TRUE(onMainThread);
}

TEST_F(TTSClientLoopbackTest, FailureHandsBackWhatWasNotHeard)
{
    service.failAfterSentences = 1;
    token = client->start().value();
    client->sendText(QStringLiteral("甲。"));
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return audio.size() == 9600; }, 10000));
    client->sendText(QStringLiteral("乙。"));
    client->sendText(QStringLiteral("丙。"));
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !outcomes.isEmpty(); }, 10000));
    EXPECT_EQ(outcomes, QStringList{QStringLiteral("增强语音会话失败：quota exceeded")});
    EXPECT_EQ(unplayed, (QStringList{"乙。", "丙。"}));
}

TEST_F(TTSClientLoopbackTest, UnreachableServiceIsAnErrorWithEverySentence)
{
    QTcpServer reserve;
    reserve.listen(QHostAddress::LocalHost, 0);
    const quint16 port = reserve.serverPort();
    reserve.close();
    auto lonely = VolcengineBidirectionalTTSClient::create(
        [port] {
            return TTSEndpoint{QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)), {}};
        },
        std::make_shared<QtWebSocketFactory>(), queues, std::make_shared<QtScheduler>(),
        std::make_shared<QtMainQueue>());
    QStringList errors;
    lonely->onError = [&](const VolcengineBidirectionalError&, const QStringList& unplayed, const QUuid&) {
        errors << unplayed;
    };
    ASSERT_TRUE(lonely->start());
    lonely->sendText(QStringLiteral("没人听见。"));
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return !errors.isEmpty(); }, 10000));
    EXPECT_EQ(errors, QStringList{QStringLiteral("没人听见。")});
}

} // namespace
