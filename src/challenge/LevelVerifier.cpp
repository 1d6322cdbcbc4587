#include "challenge/LevelVerifier.h"

#include "core/AppLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

QString join(const QString& folder, const QString& relative)
{
    return folder + QLatin1Char('/') + relative;
}

// QFileInfo::exists follows links; a dangling link still names an item.
bool exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The file's text, when it can be read and is valid UTF-8.
std::optional<QString> readUtf8(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QString lowerSuffix(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    return name.mid(dot + 1).toLower();
}

bool anyNewWithExtension(const FolderSnapshot& baseline, const QSet<QString>& extensions)
{
    const QSet<QString> added = LevelVerifier::newFiles(baseline);
    for (const QString& name : added) {
        if (extensions.contains(lowerSuffix(name))) return true;
    }
    return false;
}

} // namespace

const QSet<QString>& LevelVerifier::imageExtensions()
{
    static const QSet<QString> set = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("heic"), QStringLiteral("tiff")};
    return set;
}

const QSet<QString>& LevelVerifier::videoExtensions()
{
    static const QSet<QString> set = {QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v")};
    return set;
}

void LevelVerifier::start(const Lesson& lesson)
{
    m_observedMissing.clear();
    AppLog::log(QStringLiteral("闯关：开始检查课程 ") + QString::number(lesson.id) + QStringLiteral("，条件 ") +
                QString::number(lesson.checks.size()) + QStringLiteral(" 项"));
}

bool LevelVerifier::evaluate(const Lesson& lesson, const QString& lessonURL, const FolderSnapshot& baseline)
{
    for (const LevelCheck& check : lesson.checks) {
        if (check.kind == LevelCheck::Kind::missingThenPresent && !exists(join(lessonURL, check.path))) {
            m_observedMissing.insert(check.path);
        }
    }
    for (const LevelCheck& check : lesson.checks) {
        if (!passes(check, lessonURL, baseline)) return false;
    }
    return true;
}

QSet<QString> LevelVerifier::newFiles(const FolderSnapshot& baseline)
{
    return FolderSnapshot::capture(baseline.root).fileNames - baseline.fileNames;
}

bool LevelVerifier::passes(const LevelCheck& check, const QString& levelURL, const FolderSnapshot& baseline) const
{
    using Kind = LevelCheck::Kind;
    const QString path = join(levelURL, check.path);
    switch (check.kind) {
    case Kind::fileExists:
        return exists(path);
    case Kind::fileMissing:
        return !exists(path);
    case Kind::directoryExists:
        return QFileInfo(path).isDir();
    case Kind::fileMoved:
        return !exists(path) && exists(join(levelURL, check.to));
    case Kind::newFileInDirectory: {
        const QDir dir(path);
        if (!QFileInfo(path).isDir() || !dir.isReadable()) return false;
        const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (!entry.fileName().startsWith(QLatin1Char('.')) && !entry.isDir()) return true;
        }
        return false;
    }
    case Kind::fileContentContains: {
        const auto text = readUtf8(path);
        return text && text->contains(check.text);
    }
    case Kind::fileContentExcludes: {
        const auto text = readUtf8(path);
        return text && !text->contains(check.text);
    }
    case Kind::fileContentOccurrenceAtLeast: {
        const auto text = readUtf8(path);
        if (!text || check.text.isEmpty()) return false;
        // Non-overlapping, as splitting the text at each occurrence would count them.
        qsizetype occurrences = 0;
        for (qsizetype at = text->indexOf(check.text); at >= 0; at = text->indexOf(check.text, at + check.text.size()))
            ++occurrences;
        return occurrences >= check.count;
    }
    case Kind::missingThenPresent:
        return exists(path) && m_observedMissing.contains(check.path);
    case Kind::newFileInRoot:
        return !newFiles(baseline).isEmpty();
    case Kind::newDirectoryInRoot: {
        const FolderSnapshot now = FolderSnapshot::capture(baseline.root);
        return !(now.directoryNames - baseline.directoryNames).isEmpty();
    }
    case Kind::newImageInRoot:
        return anyNewWithExtension(baseline, imageExtensions());
    case Kind::newVideoInRoot:
        return anyNewWithExtension(baseline, videoExtensions());
    }
    return false;
}
