#pragma once

#include "platform/Result.h"

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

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
    int codeValidSeconds = 600;
    int codeAttempts = 5;
    int tokenLifetimeDays = 90;
    bool trustForwardedFor = false;

    QString databaseConnectionString() const;

    // Errors are the text to print before exiting with status 2.
    static Result<ServerConfig, QString> load(const QStringList& arguments, const QProcessEnvironment& environment);
};
