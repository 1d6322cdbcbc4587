// Recognition connections answered by a transcription service: arbitrary
// binary and text messages from the client, then an arbitrary reply from the
// service. Input: a steer byte (bit 0: the service answers 200, otherwise
// 500; bit 1: the last frame is the service's reply body, not a message),
// then frames, each a 2-byte big-endian length and that many bytes (an empty
// one is a text message). Every message the server sends is a response the
// client can read, nothing follows the close, only a refusal follows the
// last result, and a recognised text is the reply's own.
#include "fuzz/FuzzSupport.h"
#include "speech/recognition/ASRProtocol.h"
#include "voice/TranscriptionSession.h"
#include "voice/TranscriptionUpload.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <cstdint>
#include <cstdlib>

using FuzzSupport::check;

namespace {

// A reply that serves the given status and body as soon as the event loop runs.
class CannedReply : public QNetworkReply {
public:
    CannedReply(const QNetworkRequest& request, int status, QByteArray body, QObject* parent)
        : QNetworkReply(parent), m_body(std::move(body))
    {
        setRequest(request);
        setOperation(QNetworkAccessManager::PostOperation);
        setUrl(request.url());
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QTimer::singleShot(0, this, [this] {
            if (m_aborted) return;
            if (!m_body.isEmpty()) Q_EMIT readyRead();
            setFinished(true);
            Q_EMIT finished();
        });
    }
    void abort() override
    {
        m_aborted = true;
        setError(OperationCanceledError, QStringLiteral("aborted"));
    }
    qint64 bytesAvailable() const override { return m_body.size() - m_at + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_body.size() - m_at);
        if (n <= 0) return isFinished() ? -1 : 0;
        memcpy(data, m_body.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_at = 0;
    bool m_aborted = false;
};

class CannedNetwork : public QNetworkAccessManager {
public:
    int status = 200;
    QByteArray body;
    int requests = 0;

protected:
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override
    {
        ++requests;
        return new CannedReply(request, status, body, this);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    FuzzSupport::application();
    QList<QByteArray> input = FuzzSupport::frames(data + 1, size - 1);
    auto network = std::make_shared<CannedNetwork>();
    network->status = (data[0] & 1) ? 200 : 500;
    if ((data[0] & 2) && !input.isEmpty()) network->body = input.takeLast();

    TranscriptionSession::Settings settings;
    settings.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9/v1"));
    settings.maxAudioBytes = 8000;
    settings.maxReplyBytes = 2000;
    bool closed = false;
    bool lastSent = false;
    {
        TranscriptionSession session(settings, network);
        session.send = [&](const QByteArray& frame) {
            check(!closed);
            const auto response = ASRProtocol::parseResponse(frame);
            check(!lastSent || !response); // after the last result, only a refusal
            if (!response) {
                // Refusals are the service's own error responses, never unreadable frames.
                check(response.error().asrError() && response.error().asrError()->kind() == ASRError::Kind::server);
                return;
            }
            if (!response.value().isLast) return;
            lastSent = true;
            const QString text = response.value().text().value_or(QString());
            if (!text.isEmpty()) check(TranscriptionUpload::transcribedText(network->body) == text);
        };
        session.close = [&](int) { closed = true; };
        for (const QByteArray& frame : input)
            frame.isEmpty() ? session.receiveText() : session.receive(frame);
        for (int i = 0; i < 3 && session.isTranscribing(); ++i)
            QCoreApplication::processEvents();
        check(network->requests <= 1);
        check(!session.isTranscribing() || !closed);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
