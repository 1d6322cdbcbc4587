// Many chat streams, and many voice sessions, at once against the real
// voxbee-server on the loopback: how long until each stream's first piece of
// answer (each session's first chunk of audio) arrives, and how many fail.
// Every stream signs in as its own user, so the per-user rate limit stays
// out of the figures.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include "speech/output/VolcengineBidirectionalTTSProtocol.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kMostStreams = 500;
constexpr int kStreamTimeoutMs = 30000;

// A question laid out as the desktop client sends it, with two reference entries.
QByteArray chatBody()
{
    const QString prompt =
        QStringLiteral("当前 macOS 版本：版本 14.5\n用户电脑机型：MacBook Air\n用户刚才使用的 App：访达"
                       "\n\n用户问题：\n用一句话说明 Command + C 的作用。"
                       "\n\n回答要求：请用不超过 3 步、尽量短地回答。\n"
                       "\n可参考的 Apple 官方资料：\n复制文字或文件\n快捷键：Command + C。\n"
                       "1. 先选中要复制的文字、图片或文件。\n2. 按 Command + C，内容就放进了剪贴板。"
                       "\n\n粘贴刚才复制的内容\n快捷键：Command + V。\n1. 把光标放到要放内容的位置。");
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}};
    return QJsonDocument(QJsonObject{{QStringLiteral("messages"), QJsonArray{message}}}).toJson(QJsonDocument::Compact);
}

// One HTTP/1.1 exchange on its own connection; the reply is read until the
// stream ends (or the JSON reply is complete), measuring the first delta.
// Plain non-blocking sockets driven by runAll's epoll: the client shares the
// machine with the server it measures, so it must cost little.
class Exchange {
public:
    std::optional<double> firstDeltaMs;
    bool succeeded = false;
    bool finished = false;
    QByteArray received;

    ~Exchange() { end(); }

    // Starts connecting; an exchange that cannot even start has finished, failed.
    void start(int epoll, quint32 index, quint16 port, const QByteArray& request, bool stream)
    {
        m_stream = stream;
        m_request = request;
        m_clock.start();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return end();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
            return end();
        }
        epoll_event watch{};
        watch.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
        watch.data.u32 = index;
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, m_fd, &watch) != 0) return end();
        m_epoll = epoll;
        m_index = index;
    }

    void onEvents(quint32 events)
    {
        if (finished) return;
        if ((events & EPOLLOUT) && m_sent < m_request.size()) send();
        if (!finished && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) receive();
    }

    void end()
    {
        if (m_fd >= 0) ::close(m_fd); // also leaves the epoll set
        m_fd = -1;
        finished = true;
    }

    QByteArray body() const { return received.mid(received.indexOf("\r\n\r\n") + 4); }

private:
    void send()
    {
        const ssize_t n = ::send(m_fd, m_request.constData() + m_sent, size_t(m_request.size() - m_sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) end(); // refused, or the connection failed
            return;
        }
        m_sent += n;
        if (m_sent == m_request.size()) {
            epoll_event watch{};
            watch.events = EPOLLIN | EPOLLRDHUP;
            watch.data.u32 = m_index;
            ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_fd, &watch);
        }
    }

    void receive()
    {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                received.append(buffer, n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
            onData();
            return end(); // closed by the server, or an error
        }
        onData();
    }

    void onData()
    {
        if (finished) return;
        if (!received.startsWith("HTTP/1.1 200")) {
            if (received.contains("\r\n\r\n")) end(); // refused: no answer follows
            return;
        }
        if (!m_stream) {
            // A JSON reply: complete once the announced length has arrived.
            const qsizetype head = received.indexOf("\r\n\r\n");
            static const QRegularExpression length(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
            const auto m = length.match(QString::fromLatin1(received.left(head)));
            if (head >= 0 && m.hasMatch() && received.size() - head - 4 >= m.captured(1).toLongLong()) {
                succeeded = true;
                end();
            }
            return;
        }
        if (!firstDeltaMs && received.contains("\"delta\"")) firstDeltaMs = m_clock.nsecsElapsed() / 1e6;
        if (received.contains("\"done\":true")) {
            succeeded = true;
            end();
        } else if (received.contains("data: {\"error\"")) {
            end();
        }
    }

    int m_fd = -1;
    int m_epoll = -1;
    quint32 m_index = 0;
    QByteArray m_request;
    qsizetype m_sent = 0;
    QElapsedTimer m_clock;
    bool m_stream = false;
};

QByteArray post(const QByteArray& path, const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

// Turns the event loop until every one of `items` has finished.
template <typename T> void waitForAll(const std::vector<std::unique_ptr<T>>& items)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (std::all_of(items.begin(), items.end(), [](const auto& e) { return e->finished; })) loop.quit();
    });
    poll.start(1);
    loop.exec();
}

// Runs the exchanges at once until all ended or the time is up.
void runAll(std::vector<std::unique_ptr<Exchange>>& exchanges, quint16 port, const std::vector<QByteArray>& requests,
            bool stream)
{
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) return;
    for (size_t i = 0; i < exchanges.size(); ++i)
        exchanges[i]->start(epoll, quint32(i), port, requests[i], stream);
    QElapsedTimer waited;
    waited.start();
    std::vector<epoll_event> events(std::max<size_t>(exchanges.size(), 1));
    while (waited.elapsed() < kStreamTimeoutMs &&
           std::any_of(exchanges.begin(), exchanges.end(), [](const auto& e) { return !e->finished; })) {
        const int ready = ::epoll_wait(epoll, events.data(), int(events.size()),
                                       int(kStreamTimeoutMs - qMin<qint64>(waited.elapsed(), kStreamTimeoutMs)));
        for (int k = 0; k < ready; ++k)
            exchanges[events[size_t(k)].data.u32]->onEvents(events[size_t(k)].events);
    }
    for (const auto& e : exchanges)
        e->end(); // over 30 s: counted as failed
    ::close(epoll);
}

std::vector<std::unique_ptr<Exchange>> makeExchanges(size_t count)
{
    std::vector<std::unique_ptr<Exchange>> exchanges;
    for (size_t i = 0; i < count; ++i)
        exchanges.push_back(std::make_unique<Exchange>());
    return exchanges;
}

QJsonObject replyObject(const Exchange& e)
{
    return QJsonDocument::fromJson(e.body()).object();
}

// The server under load, started once, with one signed-in user per stream.
class Backend {
public:
    static Backend& shared()
    {
        static Backend backend;
        return backend;
    }

    quint16 port = 0;
    std::vector<QByteArray> tokens;
    QString failure;

private:
    Backend()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : env.keys()) {
            if (name.startsWith(QLatin1String("VOXBEE_SERVER_"))) env.remove(name);
        }
        m_process.setProcessEnvironment(env);
        // Each user signs in from an address of its own (forwarded), so the
        // per-address limits on sign-in do not stop the setup.
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/voxbee-server"),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), m_data.path(),
                         QStringLiteral("--trust-forwarded-for")});
        static const QRegularExpression started(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)"));
        QString log;
        QElapsedTimer waited;
        waited.start();
        while (port == 0 && waited.elapsed() < 30000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            log += QString::fromUtf8(m_process.readAllStandardError());
            if (const auto m = started.match(log); m.hasMatch()) port = m.captured(1).toUShort();
        }
        if (port == 0) {
            failure = QStringLiteral("voxbee-server did not start: ") + log;
            return;
        }
        signIn();
    }

    ~Backend()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) m_process.kill();
    }

    void signIn()
    {
        std::vector<QByteArray> emails, forwarded, requests;
        for (int i = 0; i < kMostStreams; ++i) {
            emails.push_back("load" + QByteArray::number(i) + "@example.com");
            forwarded.push_back("X-Forwarded-For: 10.7." + QByteArray::number(i / 250) + "." +
                                QByteArray::number(i % 250 + 1) + "\r\n");
            requests.push_back(post("/v1/auth/email/request-code",
                                    QJsonDocument(QJsonObject{{QStringLiteral("email"), QString::fromUtf8(emails[i])}})
                                        .toJson(QJsonDocument::Compact),
                                    forwarded[i]));
        }
        auto codes = makeExchanges(size_t(kMostStreams));
        runAll(codes, port, requests, false);
        requests.clear();
        for (int i = 0; i < kMostStreams; ++i) {
            const QString code = replyObject(*codes[i]).value(QStringLiteral("devCode")).toString();
            requests.push_back(post("/v1/auth/email/verify-code",
                                    QJsonDocument(QJsonObject{{QStringLiteral("email"), QString::fromUtf8(emails[i])},
                                                              {QStringLiteral("code"), code}})
                                        .toJson(QJsonDocument::Compact),
                                    forwarded[i]));
        }
        auto sessions = makeExchanges(size_t(kMostStreams));
        runAll(sessions, port, requests, false);
        for (const auto& e : sessions) {
            const QString token = replyObject(*e).value(QStringLiteral("accessToken")).toString();
            if (token.isEmpty()) {
                failure = QStringLiteral("sign-in failed: ") + QString::fromUtf8(e->received.left(300));
                return;
            }
            tokens.push_back(token.toUtf8());
        }
    }

    QTemporaryDir m_data;
    QProcess m_process;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::max(0.0, std::ceil(p / 100.0 * double(values.size())) - 1));
    return values[std::min(rank, values.size() - 1)];
}

// One iteration: `streams` questions sent at the same moment, each read to its end.
void BM_ConcurrentChatStreams(benchmark::State& state)
{
    Backend& backend = Backend::shared();
    if (!backend.failure.isEmpty()) {
        state.SkipWithError(backend.failure.toStdString().c_str());
        return;
    }
    const int streams = int(state.range(0));
    const QByteArray body = chatBody();
    std::vector<QByteArray> requests;
    for (int i = 0; i < streams; ++i)
        requests.push_back(
            post("/v1/chat/stream", body, "Authorization: Bearer " + backend.tokens[size_t(i)] + "\r\n"));

    std::vector<double> firstDelta;
    int errors = 0;
    for (auto _ : state) {
        auto exchanges = makeExchanges(size_t(streams));
        QElapsedTimer wave;
        wave.start();
        runAll(exchanges, backend.port, requests, true);
        state.SetIterationTime(wave.nsecsElapsed() / 1e9);
        for (const auto& e : exchanges) {
            if (e->firstDeltaMs) firstDelta.push_back(*e->firstDeltaMs);
            if (!e->succeeded) ++errors;
        }
    }
    state.counters["streams"] = streams;
    state.counters["first_delta_p50_ms"] = percentile(firstDelta, 50);
    state.counters["first_delta_p99_ms"] = percentile(firstDelta, 99);
    state.counters["errors"] = errors;
}

// A few waves each: every user may ask 30 questions a minute.
BENCHMARK(BM_ConcurrentChatStreams)
    ->Arg(50)
    ->Arg(200)
    ->Arg(500)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One spoken answer over /v1/voice/tts, as the cloud voice client has it:
// connection, session, two sentences, finish; the first audio chunk timed
// from opening the socket.
class VoiceSession {
public:
    std::optional<double> firstAudioMs;
    bool succeeded = false;
    bool finished = false;

    void start(quint16 port, const QByteArray& token)
    {
        namespace P = VolcengineBidirectionalTTSProtocol;
        m_clock.start();
        QObject::connect(&m_socket, &QWebSocket::connected,
                         [this] { m_socket.sendBinaryMessage(P::request(P::Event::startConnection, {}, "{}")); });
        QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& m) {
            const auto frame = P::parse(m);
            if (!frame) return end();
            switch (frame->event) {
            case P::Event::connectionStarted:
                m_socket.sendBinaryMessage(P::request(P::Event::startSession, m_id,
                                                      P::sessionParameters(QString::fromLatin1(P::defaultSpeaker))));
                break;
            case P::Event::sessionStarted:
                m_socket.sendBinaryMessage(
                    P::request(P::Event::taskRequest, m_id,
                               P::sentencePayload(QStringLiteral("先选中要复制的文字、图片或文件。"))));
                m_socket.sendBinaryMessage(P::request(P::Event::taskRequest, m_id,
                                                      P::sentencePayload(QStringLiteral("再按 Command + C 复制。"))));
                m_socket.sendBinaryMessage(P::request(P::Event::finishSession, m_id, "{}"));
                break;
            case P::Event::audioResponse:
                if (!firstAudioMs) firstAudioMs = m_clock.nsecsElapsed() / 1e6;
                break;
            case P::Event::sessionFinished:
                succeeded = firstAudioMs.has_value();
                m_socket.sendBinaryMessage(P::request(P::Event::finishConnection, {}, "{}"));
                end();
                break;
            case P::Event::sentenceStart:
            case P::Event::sentenceEnd:
                break;
            default: // failed, or an error frame
                end();
            }
        });
        QObject::connect(&m_socket, &QWebSocket::disconnected, [this] { end(); });
        m_timeout.setSingleShot(true);
        QObject::connect(&m_timeout, &QTimer::timeout, [this] { end(); });
        m_timeout.start(kStreamTimeoutMs);
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/voice/tts").arg(port)));
        request.setRawHeader("Authorization", "Bearer " + token);
        m_socket.open(request);
    }

private:
    void end()
    {
        if (finished) return;
        finished = true;
        m_timeout.stop();
        m_socket.close();
    }

    QWebSocket m_socket;
    QTimer m_timeout;
    QElapsedTimer m_clock;
    const QString m_id = QStringLiteral("bench-session");
};

// One iteration: `sessions` spoken answers started at the same moment.
void BM_ConcurrentVoiceSessions(benchmark::State& state)
{
    Backend& backend = Backend::shared();
    if (!backend.failure.isEmpty()) {
        state.SkipWithError(backend.failure.toStdString().c_str());
        return;
    }
    const int sessions = int(state.range(0));
    std::vector<double> firstAudio;
    int errors = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<VoiceSession>> wave;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < sessions; ++i) {
            wave.push_back(std::make_unique<VoiceSession>());
            wave.back()->start(backend.port, backend.tokens[size_t(i)]);
        }
        waitForAll(wave);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        for (const auto& v : wave) {
            if (v->firstAudioMs) firstAudio.push_back(*v->firstAudioMs);
            if (!v->succeeded) ++errors;
        }
    }
    // One session alone is the yardstick for the crowded waves.
    static double alone = 0;
    const double median = percentile(firstAudio, 50);
    if (sessions == 1) alone = median;
    if (alone > 0) state.counters["first_audio_p50_vs_one"] = median / alone;
    state.counters["sessions"] = sessions;
    state.counters["first_audio_p50_ms"] = median;
    state.counters["first_audio_p99_ms"] = percentile(firstAudio, 99);
    state.counters["errors"] = errors;
}

BENCHMARK(BM_ConcurrentVoiceSessions)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
