// The Qt HTTP transport itself: lines, time-outs, errors and downloads.
#include "support/LoopbackHttpServer.h"

#include "platform/linux/QtHttpTransport.h"
#include "platform/linux/QtMainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TestHelpers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using Server = LoopbackHttpServer;

class QtHttpTransportTest : public ::testing::Test {
protected:
    std::shared_ptr<QtHttpTransport> transport = QtHttpTransport::create();
    std::shared_ptr<QtMainQueue> mainQueue = std::make_shared<QtMainQueue>();

    HttpRequest request(const QUrl& url, double timeout = 20)
    {
        HttpRequest r;
        r.url = url;
        r.timeoutSeconds = timeout;
        return r;
    }

    // Reads every line of a streamed reply; the error, if one ended it.
    struct Lines {
        std::vector<QByteArray> lines;
        std::optional<HttpTransportError> error;
        std::optional<HttpResult> head;
        bool ended = false;
    };
    std::shared_ptr<Lines> readAllLines(const HttpRequest& r, std::shared_ptr<HttpStream>& stream)
    {
        auto out = std::make_shared<Lines>();
        std::shared_ptr<std::function<void()>> next = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weakNext = next;
        stream = transport->openStream(r, mainQueue, [out, next](HttpResult head) {
            out->head = head;
            if (head.ok())
                (*next)();
            else
                out->ended = true;
        });
        HttpStream* raw = stream.get();
        *next = [out, raw, weakNext] {
            raw->readLine([out, weakNext](HttpStream::LineResult line) {
                if (!line.ok()) {
                    out->error = line.error();
                    out->ended = true;
                } else if (!line.value()) {
                    out->ended = true;
                } else {
                    out->lines.push_back(*line.value());
                    if (auto n = weakNext.lock()) (*n)();
                }
            });
        };
        m_keep.push_back(next);
        return out;
    }

private:
    std::vector<std::shared_ptr<std::function<void()>>> m_keep;
};

TEST_F(QtHttpTransportTest, LinesSplitAtEveryEndAcrossChunks)
{
    Server server([](const Server::Request&, auto connection) {
        connection->write(Server::streamHead());
        connection->write("one\r");
        connection->writeAfter(80, "\ntwo\r");
        connection->writeAfter(160, "three\n\n");
        connection->writeAfter(240, "fo");
        connection->writeAfter(320, "ur\r\nlast without end");
        connection->closeAfter(400);
    });
    std::shared_ptr<HttpStream> stream;
    const auto out = readAllLines(request(server.url()), stream);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return out->ended; }, 10000));
    EXPECT_FALSE(out->error.has_value());
    const std::vector<QByteArray> expected = {"one", "two", "three", "", "four", "last without end"};
    EXPECT_EQ(out->lines, expected);
    ASSERT_TRUE(out->head->ok());
    EXPECT_EQ(out->head->value().statusCode, 200);
    EXPECT_EQ(out->head->value().header("content-type"), QByteArray("text/event-stream"));
}

TEST_F(QtHttpTransportTest, ErrorsAreClassified)
{
    quint16 closedPort = 0;
    {
        Server gone([](const Server::Request&, auto) {});
        closedPort = gone.port();
    }
    Server silent([](const Server::Request&, auto) {});

    struct Case {
        const char* name;
        HttpRequest request;
        HttpTransportError::Kind kind;
    };
    const Case cases[] = {
        {"refused", request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))),
         HttpTransportError::Kind::other},
        {"no such host", request(QUrl(QStringLiteral("http://voxbee-test.invalid/")), 10),
         HttpTransportError::Kind::notConnected},
        {"no answer in time", request(silent.url(), 0.3), HttpTransportError::Kind::timedOut},
    };
    for (const Case& c : cases) {
        std::optional<HttpResult> result;
        transport->send(c.request, mainQueue, [&](HttpResult r) { result = r; });
        ASSERT_TRUE(TestHelpers::waitUntil([&] { return result.has_value(); }, 15000)) << c.name;
        ASSERT_FALSE(result->ok()) << c.name;
        EXPECT_EQ(result->error().kind, c.kind) << c.name << ": " << result->error().description.toStdString();
        EXPECT_FALSE(result->error().description.isEmpty()) << c.name;
    }
}

TEST_F(QtHttpTransportTest, AStalledStreamTimesOutButASlowReaderDoesNot)
{
    Server server([](const Server::Request&, auto connection) {
        connection->write(Server::streamHead());
        connection->write("first\n"); // then nothing, connection kept open
    });
    std::shared_ptr<HttpStream> stream;
    const auto out = readAllLines(request(server.url(), 0.4), stream);
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return out->ended; }, 5000));
    EXPECT_EQ(out->lines, std::vector<QByteArray>{"first"});
    ASSERT_TRUE(out->error.has_value());
    EXPECT_EQ(out->error->kind, HttpTransportError::Kind::timedOut);

    // A reader that takes longer than the time-out between lines is not idleness.
    Server steady([](const Server::Request&, auto connection) {
        connection->write(Server::streamHead());
        connection->write("a\nb\n");
        connection->closeAfter(1500);
    });
    std::optional<HttpResult> head;
    auto slow = transport->openStream(request(steady.url(), 0.3), mainQueue, [&](HttpResult h) { head = h; });
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return head.has_value(); }));
    std::optional<HttpStream::LineResult> line;
    slow->readLine([&](HttpStream::LineResult l) { line = l; });
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return line.has_value(); }));
    TestHelpers::waitUntil([] { return false; }, 700); // the reader is busy
    line.reset();
    slow->readLine([&](HttpStream::LineResult l) { line = l; });
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return line.has_value(); }));
    ASSERT_TRUE(line->ok());
    EXPECT_EQ(line->value(), QByteArray("b"));
}

TEST_F(QtHttpTransportTest, ReadAllGivesTheWholeErrorBody)
{
    const QByteArray body(200000, 'e');
    Server server([&](const Server::Request&, auto connection) { connection->write(Server::reply(500, body)); });
    std::optional<HttpResult> head;
    auto stream = transport->openStream(request(server.url()), mainQueue, [&](HttpResult h) { head = h; });
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return head.has_value(); }));
    EXPECT_EQ(head->value().statusCode, 500);
    std::optional<Result<QByteArray, HttpTransportError>> all;
    stream->readAll([&](auto r) { all = r; });
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return all.has_value(); }));
    ASSERT_TRUE(all->ok());
    EXPECT_EQ(all->value(), body);
}

TEST_F(QtHttpTransportTest, DownloadsToAFileWithProgress)
{
    QByteArray archive;
    for (int i = 0; i < 50000; ++i)
        archive += char('a' + i % 26);
    Server server([&](const Server::Request& r, auto connection) {
        if (r.path == "/missing") return connection->write(Server::reply(404, "not here"));
        const QByteArray whole = Server::reply(200, archive);
        connection->write(whole.left(20000));
        connection->writeAfter(50, whole.mid(20000));
    });
    const QString target = TestEnvironment::home() + QStringLiteral("/update.zip");

    std::vector<std::pair<qint64, qint64>> progress;
    std::optional<HttpResult> result;
    QUrl url = server.url();
    url.setPath(QStringLiteral("/update.zip"));
    transport->download(
        request(url), target, mainQueue,
        [&](qint64 r, qint64 t) {
            progress.push_back({r, t});
        },
        [&](HttpResult r) { result = r; });
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(result->value().statusCode, 200);
    EXPECT_EQ(TestHelpers::readFile(target), archive);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(qint64(archive.size()), qint64(archive.size())));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part")));

    // A failed download leaves the earlier file as it was.
    url.setPath(QStringLiteral("/missing"));
    result.reset();
    transport->download(request(url), target, mainQueue, {}, [&](HttpResult r) { result = r; });
    ASSERT_TRUE(TestHelpers::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(result->value().statusCode, 404);
    EXPECT_EQ(result->value().body, QByteArray("not here"));
    EXPECT_EQ(TestHelpers::readFile(target), archive);
}

} // namespace
