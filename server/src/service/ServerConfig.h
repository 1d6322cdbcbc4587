#pragma once

#include "platform/Result.h"

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

#include <optional>

// Everything the server can be told, from command-line options first and
// environment variables second (see server/README.md for the list).
struct ServerConfig {
    QHostAddress host = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8080;
    QString database; // connection string; empty: SQLite in dataDir
    QString dataDir;
    QUrl smtpUrl; // empty: development mode, codes are echoed
    QString mailFrom;
    QUrl chatBaseUrl; // empty: the offline answerer
    QString chatApiKey;
    QString chatModel;
    QString releasesDir;
    QString knowledgeFile; // empty: the copy installed with the server
    int codeValidSeconds = 600;
    int codeAttempts = 5;
    int tokenLifetimeDays = 90;
    bool trustForwardedFor = false;

    // The cloud speech service behind /v1/voice/*: relayed when both keys are
    // given; otherwise speech comes from espeak-ng and recognition is refused.
    QString speechAppKey;
    QString speechAccessKey;
    QUrl asrUrl = QUrl(QStringLiteral("wss://openspeech.bytedance.com/api/v3/sauc/bigmodel"));
    QString asrResourceId = QStringLiteral("volc.bigasr.sauc.duration");
    QUrl ttsUrl = QUrl(QStringLiteral("wss://openspeech.bytedance.com/api/v3/tts/bidirection"));
    QString ttsResourceId = QStringLiteral("seed-tts-2.0");
    // End-to-end tests only: recognition answers with this text.
    std::optional<QString> testAsrTranscript;
    // End-to-end tests only: the espeak-ng voice socket breaks off after
    // this many sentences of a connection, like a cloud voice failing
    // mid-answer.
    std::optional<int> testTtsFailAfterSentences;

    // An OpenAI-compatible transcription service ("<url>/audio/transcriptions")
    // for /v1/voice/asr. Given, it wins over the cloud speech relay.
    QUrl transcriptionUrl; // empty: not used
    QString transcriptionApiKey;
    QString transcriptionModel = QStringLiteral("whisper-1");

    bool hasSpeechCredentials() const { return !speechAppKey.isEmpty() && !speechAccessKey.isEmpty(); }

    QString databaseConnectionString() const;

    // Errors are the text to print before exiting with status 2.
    static Result<ServerConfig, QString> load(const QStringList& arguments, const QProcessEnvironment& environment);
};
