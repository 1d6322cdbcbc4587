#pragma once

#include <QString>

// A failure of the cloud speech-recognition path, with the text shown to the user.
class ASRError {
public:
    enum class Kind { server, webSocket, invalidFrame, gzipFailed };

    static ASRError server(int code, const QString& message) { return ASRError(Kind::server, code, message); }
    static ASRError webSocket(const QString& message) { return ASRError(Kind::webSocket, 0, message); }
    static ASRError invalidFrame() { return ASRError(Kind::invalidFrame, 0, {}); }
    static ASRError gzipFailed() { return ASRError(Kind::gzipFailed, 0, {}); }

    Kind kind() const { return m_kind; }
    int code() const { return m_code; }                  // server only
    const QString& message() const { return m_message; } // server and webSocket

    QString description() const;

    friend bool operator==(const ASRError&, const ASRError&) = default;

private:
    ASRError(Kind kind, int code, QString message) : m_kind(kind), m_code(code), m_message(std::move(message)) {}
    Kind m_kind;
    int m_code;
    QString m_message;
};
