#pragma once

// Stands in for an OpenAI-compatible transcription service on the loopback.
// Header-only so the end-to-end flows can use it as well.

#include "support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QtEndian>

#include <memory>
#include <optional>

// The parts of a multipart/form-data body by field name (the part's own
// headers left out), or nothing when the body is not one.
inline std::optional<QMap<QByteArray, QByteArray>> formFields(const LoopbackHttpServer::Request& request)
{
    const QByteArray type = request.header("content-type").value_or(QByteArray());
    const QByteArray& body = request.body;
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || at < 0) return std::nullopt;
    const QByteArray delimiter = "--" + type.mid(at + 9).trimmed();
    QMap<QByteArray, QByteArray> fields;
    qsizetype pos = body.indexOf(delimiter);
    if (pos != 0) return std::nullopt;
    while (true) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") return fields; // the closing delimiter
        if (body.mid(pos, 2) != "\r\n") return std::nullopt;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), headEnd);
        if (headEnd < 0 || next < 0) return std::nullopt;
        const QByteArray head = body.mid(pos + 2, headEnd - pos - 2);
        const qsizetype name = head.indexOf("name=\"");
        if (name < 0) return std::nullopt;
        const QByteArray fieldName = head.mid(name + 6, head.indexOf('"', name + 6) - name - 6);
        fields[fieldName] = body.mid(headEnd + 4, next - headEnd - 4);
        pos = next + 2;
    }
}

// An OpenAI-compatible transcription service on the loopback, on the tests'
// loopback HTTP server: every request is recorded and answered as told.
class FakeTranscriptionService {
public:
    enum class Behaviour {
        answer, // `status` and `body`
        hang,   // reads the request and never answers
        hangUp, // reads the request and closes the connection
    };

    Behaviour behaviour = Behaviour::answer;
    int status = 200;
    QByteArray body = R"({"text": " 打开访达"})";

    const QList<LoopbackHttpServer::Request>& requests() const { return m_server.requests; }
    // Requests left unanswered whose connection the server under test closed.
    int connectionsClosedByPeer() const
    {
        int closed = 0;
        for (const auto& connection : m_unanswered)
            closed += connection->closed() ? 1 : 0;
        return closed;
    }

    quint16 port() const { return m_server.port(); }
    // What --transcription-url takes.
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(port()); }

private:
    LoopbackHttpServer m_server{[this](const LoopbackHttpServer::Request&,
                                       std::shared_ptr<LoopbackHttpServer::Connection> connection) {
        switch (behaviour) {
        case Behaviour::hang:
            m_unanswered.append(connection);
            return;
        case Behaviour::hangUp:
            connection->close();
            return;
        case Behaviour::answer:
            connection->write(LoopbackHttpServer::reply(status, body, {{"Content-Type", "application/json"}}));
            return;
        }
    }};
    QList<std::shared_ptr<LoopbackHttpServer::Connection>> m_unanswered;
};

// The fields of a canonical 44-byte WAV header, read back.
struct WavHeader {
    QByteArray riff, wave, fmt, data;
    quint16 format = 0, channels = 0, bitsPerSample = 0, blockAlign = 0;
    quint32 sampleRate = 0, byteRate = 0, dataBytes = 0;

    static WavHeader read(const QByteArray& wav)
    {
        WavHeader h;
        if (wav.size() < 44) return h;
        const auto* p = reinterpret_cast<const uchar*>(wav.constData());
        h.riff = wav.mid(0, 4);
        h.wave = wav.mid(8, 4);
        h.fmt = wav.mid(12, 4);
        h.format = qFromLittleEndian<quint16>(p + 20);
        h.channels = qFromLittleEndian<quint16>(p + 22);
        h.sampleRate = qFromLittleEndian<quint32>(p + 24);
        h.byteRate = qFromLittleEndian<quint32>(p + 28);
        h.blockAlign = qFromLittleEndian<quint16>(p + 32);
        h.bitsPerSample = qFromLittleEndian<quint16>(p + 34);
        h.data = wav.mid(36, 4);
        h.dataBytes = qFromLittleEndian<quint32>(p + 40);
        return h;
    }
};
