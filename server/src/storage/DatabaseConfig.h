#pragma once

#include "platform/Result.h"

#include <QString>

// Where the data lives, from one connection string:
//   sqlite:/path/to/file.db   (or a bare path)     an embedded SQLite file
//   sqlite::memory:                                a throw-away database
//   postgresql://user:password@host:port/dbname?sslmode=require
//   postgresql:///dbname?host=/run/postgresql      a unix socket folder
struct DatabaseConfig {
    QString driver; // "QSQLITE" or "QPSQL"
    QString databaseName;
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString connectOptions; // "key=value;key=value" for the driver

    bool isPostgres() const { return driver == QLatin1String("QPSQL"); }
    // For log lines: never includes the password.
    QString describe() const;

    static Result<DatabaseConfig, QString> parse(const QString& connectionString);
};
