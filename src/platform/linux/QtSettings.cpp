#include "platform/linux/QtSettings.h"

#include "core/AppLog.h"

#include <QFile>
#include <QMetaType>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cctype>

namespace {

// Where QSettings keeps a user's defaults on this system: the application's
// file and the organisation's, both read when the application's opens.
QStringList userFiles(const QString& organization, const QString& application)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return {folder + QLatin1Char('/') + organization + QLatin1Char('/') + application + QStringLiteral(".conf"),
            folder + QLatin1Char('/') + organization + QStringLiteral(".conf")};
}

// The text QSettings makes of a line, escapes undone as it undoes them (an
// unknown escape is dropped, \x without digits gives nothing) and the bytes
// between them read as UTF-8. Quotes are dropped and commas and semicolons
// kept, so whatever QSettings takes as one value is a part of this text.
QString unescapedText(QByteArrayView text)
{
    QString result;
    qsizetype run = 0; // where the current run of plain bytes began
    const auto flush = [&](qsizetype end) { result += QString::fromUtf8(text.sliced(run, end - run)); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '"' && c != '\\') continue;
        flush(i);
        run = i + 1;
        if (c == '"') continue;
        if (++i == text.size()) break;
        run = i + 1;
        const char e = text[i];
        const bool hex = e == 'x';
        const auto digit = [&](char d) {
            return hex ? std::isxdigit(static_cast<unsigned char>(d)) != 0 : d >= '0' && d <= '7';
        };
        if (hex || digit(e)) {
            if (!hex) --i;
            if (i + 1 == text.size() || !digit(text[i + 1])) continue; // "\x" alone
            uint code = 0;
            while (i + 1 < text.size() && digit(text[i + 1])) {
                const auto d = static_cast<unsigned char>(text[++i]);
                code = code * (hex ? 16 : 8) + uint(std::isdigit(d) ? d - '0' : std::tolower(d) - 'a' + 10);
            }
            run = i + 1;
            result += QChar(char16_t(code & 0xffff));
            continue;
        }
        static const QByteArray from = QByteArrayLiteral("abfnrtv\"?'\\");
        static const char to[] = {7, 8, 12, 10, 13, 9, 11, '"', '?', '\'', '\\'};
        if (const qsizetype known = from.indexOf(e); known >= 0) result += QLatin1Char(to[known]);
    }
    flush(text.size());
    return result;
}

enum class Claim { fits, unsafe };

// Walks a QDataStream-form value (stream version 4.0, as QSettings writes it):
// unsafe when a count or length it states is more than the bytes that follow
// (QDataStream would reserve that much before reading), or when it holds a
// type this program never stores (their readers trust sizes too). A value cut
// short is safe: the stream just stops.
Claim walk(const QByteArray& bytes, qsizetype& at, int depth)
{
    const auto read32 = [&](quint32& value) {
        if (bytes.size() - at < 4) return false;
        value = qFromBigEndian<quint32>(bytes.constData() + at);
        at += 4;
        return true;
    };
    const auto sized = [&](quint32 count, qsizetype each) {
        return qsizetype(count) <= (bytes.size() - at) / each ? Claim::fits : Claim::unsafe;
    };
    quint32 type = 0;
    if (depth > 16) return Claim::unsafe;
    if (!read32(type)) return Claim::fits;
    const auto skip = [&](qsizetype n) {
        at = std::min(bytes.size(), at + n);
        return Claim::fits;
    };
    const auto text = [&](quint32 marker) {
        quint32 length = 0;
        if (!read32(length)) return Claim::fits;
        if (length == marker) return Claim::fits; // a null string
        if (sized(length, 1) == Claim::unsafe) return Claim::unsafe;
        return skip(length);
    };
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Char:
        return skip(1);
    case QMetaType::Int:
    case QMetaType::UInt:
        return skip(4);
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return skip(8);
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return text(0xffffffff);
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap: {
        quint32 count = 0;
        if (!read32(count)) return Claim::fits;
        if (sized(count, 4) == Claim::unsafe) return Claim::unsafe;
        for (quint32 i = 0; i < count && at < bytes.size(); ++i) {
            if (type == QMetaType::QVariantMap) {
                const Claim key = text(0xffffffff);
                if (key != Claim::fits) return key;
            }
            const Claim item = type == QMetaType::QStringList ? text(0xffffffff) : walk(bytes, at, depth + 1);
            if (item != Claim::fits) return item;
        }
        return Claim::fits;
    }
    default:
        return Claim::unsafe;
    }
}

// Whether QSettings, reading this line, could meet a serialized value that
// states a size it cannot have or has a type this program never stores.
// Every "@Variant(" in the line counts, wherever QSettings' own reading of
// keys, sections and lists would put it (only a value or list element can
// start with one, and "@@" is its escape for text).
bool unsafe(const QByteArray& line)
{
    static const QString marker = QStringLiteral("@Variant(");
    const QString text = unescapedText(line);
    for (qsizetype from = text.indexOf(marker); from >= 0; from = text.indexOf(marker, from + 1)) {
        if (from > 0 && text[from - 1] == QLatin1Char('@')) continue; // "@@Variant(": text that starts with an "@"
        const QByteArray bytes = text.mid(from + marker.size()).toLatin1();
        qsizetype at = 0;
        if (walk(bytes, at, 0) == Claim::unsafe) return true;
    }
    return false;
}

} // namespace

QtSettings::QtSettings() : QtSettings(QStringLiteral("local.qmr"), QStringLiteral("voxbee")) {}

QtSettings::QtSettings(const QString& organization, const QString& application)
    : m_open([organization, application] {
          for (const QString& file : userFiles(organization, application))
              dropSerializedValues(file);
          return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organization, application);
      }),
      m_settings(m_open())
{
}

QtSettings::QtSettings(const QString& iniFilePath)
    : m_open([iniFilePath] {
          dropSerializedValues(iniFilePath);
          return std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat);
      }),
      m_settings(m_open())
{
}

void QtSettings::dropSerializedValues(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray text = file.readAll();
    file.close();
    // Escapes may spell any part of the marker ("\x40Variant("): every line is read.

    // QSettings reads a value in QDataStream's form (how it keeps a list of
    // one number, say) trusting the counts it states: a damaged one asks for
    // gigabytes and ends the program at every start. Such a line goes; every
    // other byte of the file stays.
    QByteArray kept;
    QStringList dropped;
    bool continuing = false; // the line before ended in a backslash: same value
    bool droppingContinuation = false;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QByteArray& line = lines[n];
        const auto stripped = [](const QByteArray& l) { return l.endsWith('\r') ? l.chopped(1) : l; };
        const QByteArray content = stripped(line);
        const auto continues = [](const QByteArray& l) {
            qsizetype backslashes = 0;
            while (backslashes < l.size() && l.at(l.size() - 1 - backslashes) == '\\')
                ++backslashes;
            return backslashes % 2 == 1;
        };
        bool drop = continuing && droppingContinuation;
        if (!continuing) {
            // The whole line, with the lines it continues on.
            QByteArray logical = content;
            for (qsizetype m = n; continues(stripped(lines[m])) && m + 1 < lines.size(); ++m) {
                logical.chop(1);
                logical += stripped(lines[m + 1]);
            }
            drop = unsafe(logical);
            if (drop) {
                const qsizetype equals = logical.indexOf('=');
                dropped << QString::fromUtf8(equals > 0 ? logical.left(equals).trimmed() : logical.left(20));
            }
        }
        droppingContinuation = drop;
        continuing = continues(content);
        if (!drop) kept += line + '\n';
    }
    if (dropped.isEmpty()) return;
    kept.chop(1); // the newline added after the last piece

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(kept) != kept.size() || !out.commit()) {
        AppLog::log(QStringLiteral("设置文件里有无法读取的值，但无法改写文件：") + path);
        return;
    }
    AppLog::log(QStringLiteral("设置文件里有无法读取的值，已删除：") + dropped.join(QStringLiteral("、")) +
                QStringLiteral("（") + path + QStringLiteral("）"));
}

QtSettings::~QtSettings() = default;

QVariant QtSettings::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->value(key);
}

void QtSettings::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    m_settings->setValue(key, value);
    syncLocked(key);
}

void QtSettings::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_settings->remove(key);
    syncLocked(key);
}

bool QtSettings::sync()
{
    std::lock_guard lock(m_mutex);
    return syncLocked(QString());
}

bool QtSettings::syncLocked(const QString& key)
{
    if (m_failing) reopenKeepingValues();
    m_settings->sync();
    const QSettings::Status status = m_settings->status();
    if (status == QSettings::NoError) {
        if (m_failing) AppLog::log(QStringLiteral("设置已重新写入磁盘：") + m_settings->fileName());
        m_failing = false;
        return true;
    }
    // Once per failing stretch: a full disk must not also fill the log.
    if (!m_failing) {
        const QString reason =
            status == QSettings::AccessError ? QStringLiteral("无法写入文件") : QStringLiteral("文件格式有误");
        AppLog::log(QStringLiteral("设置没有写入磁盘（") + reason + QStringLiteral("）：") +
                    (key.isEmpty() ? QString() : key + QStringLiteral("，")) + m_settings->fileName());
    }
    m_failing = true;
    return false;
}

void QtSettings::reopenKeepingValues()
{
    // QSettings keeps its first error for good, so a retry on the same object
    // could not tell success. A fresh one, given every value that is not on
    // disk yet, writes them and reports this attempt alone.
    QVariantMap values;
    for (const QString& key : m_settings->allKeys())
        values.insert(key, m_settings->value(key));
    m_settings = m_open();
    for (const QString& key : m_settings->allKeys()) {
        if (!values.contains(key)) m_settings->remove(key);
    }
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (m_settings->value(it.key()) != it.value()) m_settings->setValue(it.key(), it.value());
    }
}
