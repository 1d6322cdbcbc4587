#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class TranscriptionError;

// The service side of one recognition connection, answered by an
// OpenAI-compatible transcription endpoint. The configuration request gets an
// empty result; audio is buffered (the service hears whole utterances, so
// there are no partial results); the last segment sends the utterance as a
// 16 kHz mono WAV and its reply becomes the last response with the text.
// Too much audio, a service that cannot be reached, answers late, refuses or
// answers gibberish: an error frame and a close, so the client says so.
// Frames that cannot be read or come out of order are refused as by the test
// recogniser. Destroying the session cancels its request.
class TranscriptionSession {
public:
    static constexpr quint32 kUnreadableFrame = 45000001;
    static constexpr quint32 kOutOfOrder = 45000002;
    static constexpr quint32 kAudioTooLong = 45000003;
    static constexpr int kSampleRate = 16000;

    struct Settings {
        QUrl baseUrl; // e.g. https://api.example.com/v1
        QString apiKey;
        QString model = QStringLiteral("whisper-1");
        QString language = QStringLiteral("zh");
        int timeoutMs = 20000;                         // from sending the utterance to the whole reply
        qint64 maxAudioBytes = 60LL * kSampleRate * 2; // 60 s of 16-bit mono
        qint64 maxReplyBytes = 1024 * 1024;
    };

    std::function<void(const QByteArray& frame)> send;
    std::function<void(int closeCode)> close;

    TranscriptionSession(Settings settings, std::shared_ptr<QNetworkAccessManager> network);
    ~TranscriptionSession();
    TranscriptionSession(const TranscriptionSession&) = delete;
    TranscriptionSession& operator=(const TranscriptionSession&) = delete;

    void receive(const QByteArray& frame);
    void receiveText();

    bool isClosed() const { return m_closed; }
    bool isTranscribing() const { return !m_reply.isNull(); }

private:
    void transcribe(qint32 sequence);
    void onReadyRead();
    void onFinished();
    void onTimeout();
    void cancelRequest();
    void fail(const TranscriptionError& error, const QString& detail);
    void respond(const QString& text, bool isLast, qint32 sequence);
    void refuse(quint32 code, const QString& message, int closeCode);

    Settings m_settings;
    std::shared_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timeout;
    QByteArray m_audio;
    QByteArray m_replyBody;
    bool m_replyTooLarge = false;
    qint32 m_lastSequence = 0;
    qint64 m_audioBytes = 0;
    bool m_configured = false;
    bool m_ended = false;
    bool m_closed = false;
};
