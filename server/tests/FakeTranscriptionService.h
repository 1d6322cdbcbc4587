#pragma once

// Stands in for an OpenAI-compatible transcription service on the loopback:
// a plain HTTP/1.1 server on a real socket that records every request and
// answers as told. Header-only so the end-to-end flows can use it as well.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <memory>
#include <optional>

class FakeTranscriptionService {
public:
    enum class Behaviour {
        answer, // `status` and `body`
        hang,   // reads the request and never answers
        hangUp, // reads the request and closes the connection
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        // The parts of a multipart/form-data body by field name (the part's
        // own headers left out), or nothing when the body is not one.
        std::optional<QMap<QByteArray, QByteArray>> formFields() const
        {
            const QByteArray type = headers.value("content-type");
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
    };

    Behaviour behaviour = Behaviour::answer;
    int status = 200;
    QByteArray body = R"({"text": " 打开访达"})";

    QList<Request> requests;
    int connectionsClosedByPeer = 0;

    FakeTranscriptionService()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    ~FakeTranscriptionService() { m_server.close(); }

    quint16 port() const { return m_server.serverPort(); }
    // What --transcription-url takes.
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(port()); }

private:
    void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, answered] {
            if (!*answered) ++connectionsClosedByPeer;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
            *buffer += socket->readAll();
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0) return;
            Request request;
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            const QList<QByteArray> start = lines.first().trimmed().split(' ');
            request.method = start.value(0);
            request.path = start.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
            }
            const qsizetype length = request.headers.value("content-length").toLongLong();
            if (buffer->size() < headEnd + 4 + length) return;
            request.body = buffer->mid(headEnd + 4, length);
            buffer->clear();
            requests << request;
            switch (behaviour) {
            case Behaviour::hang:
                return;
            case Behaviour::hangUp:
                *answered = true;
                socket->abort();
                return;
            case Behaviour::answer:
                *answered = true;
                socket->write("HTTP/1.1 " + QByteArray::number(status) +
                              " Whatever\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
                return;
            }
        });
    }

    QTcpServer m_server;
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
