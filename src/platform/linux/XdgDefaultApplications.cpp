#include "platform/linux/XdgDefaultApplications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QStringList pathList(const QString& value, const QString& fallback)
{
    return (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

QString firstEntry(const QString& list)
{
    return list.section(QLatin1Char(';'), 0, 0);
}

// The value of "mimeType=" in the [Default Applications] group, first line only.
std::optional<QString> defaultEntry(const QString& path, const QString& mimeType)
{
    const QString prefix = mimeType + QLatin1Char('=');
    bool inDefaults = false;
    for (const QString& line : linesOf(path)) {
        if (line.startsWith(QLatin1String("[Default Applications]")))
            inDefaults = true;
        else if (line.startsWith(QLatin1Char('[')))
            inDefaults = false;
        else if (inDefaults && line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return std::nullopt;
}

// The .desktop files under `folder` that list the type, the folder's own
// first and then those of its subfolders, each in name order.
void listEntriesFor(const QString& mimeType, const QString& folder, QStringList& found)
{
    const QDir dir(folder);
    if (!dir.exists()) return;
    const QByteArray needle = (mimeType + QLatin1Char(';')).toUtf8();
    for (const QString& name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) found.append(dir.filePath(name));
    }
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        listEntriesFor(mimeType, dir.filePath(sub), found);
}

// InitialPreference of an entry, 0 without one; nothing when it is unreadable.
std::optional<int> initialPreference(const QString& path)
{
    QStringList values;
    for (const QString& line : linesOf(path)) {
        if (line.contains(QLatin1String("InitialPreference="))) values.append(line.section(QLatin1Char('='), 1, 1));
    }
    if (values.isEmpty()) return 0;
    bool ok = false;
    const int value = QString(QLatin1Char('0') + values.join(QLatin1Char('\n'))).toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

} // namespace

XdgDefaultApplications::Places XdgDefaultApplications::Places::fromEnvironment(const QProcessEnvironment& env)
{
    const QString home = env.value(QStringLiteral("HOME"));
    Places places;
    places.configHome = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (places.configHome.isEmpty()) places.configHome = home + QStringLiteral("/.config");
    places.configDirs = pathList(env.value(QStringLiteral("XDG_CONFIG_DIRS")), QStringLiteral("/etc/xdg"));
    places.dataHome = env.value(QStringLiteral("XDG_DATA_HOME"));
    if (places.dataHome.isEmpty()) places.dataHome = home + QStringLiteral("/.local/share");
    places.dataDirs =
        pathList(env.value(QStringLiteral("XDG_DATA_DIRS")), QStringLiteral("/usr/local/share/:/usr/share/"));
    places.currentDesktops =
        env.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    places.menuPrefix = env.value(QStringLiteral("XDG_MENU_PREFIX"));
    return places;
}

XdgDefaultApplications::XdgDefaultApplications(Places places) : m_places(std::move(places)) {}

std::optional<QString> XdgDefaultApplications::defaultFor(const QString& mimeType) const
{
    if (auto id = fromMimeappsLists(mimeType)) return id;
    if (auto id = fromDefaultsLists(mimeType)) return id;
    return fromInstalledEntries(mimeType);
}

QStringList XdgDefaultApplications::dataSearchDirs() const
{
    return QStringList{m_places.dataHome} + m_places.dataDirs;
}

std::optional<QString> XdgDefaultApplications::fromMimeappsLists(const QString& mimeType) const
{
    QStringList folders = QStringList{m_places.configHome} + m_places.configDirs;
    for (const QString& data : dataSearchDirs())
        folders.append(data + QStringLiteral("/applications"));
    QStringList prefixes;
    for (const QString& desktop : m_places.currentDesktops)
        prefixes.append(desktop.toLower() + QLatin1Char('-'));
    prefixes.append(QString());

    for (const QString& folder : folders) {
        for (const QString& prefix : prefixes) {
            const QString path = folder + QLatin1Char('/') + prefix + QStringLiteral("mimeapps.list");
            if (!QFileInfo(path).isFile()) continue;
            const auto value = defaultEntry(path, mimeType);
            // Only the first application of the line counts; when its
            // program is missing the next file decides.
            const QString id = value ? firstEntry(*value) : QString();
            if (!id.isEmpty() && startsAnInstalledProgram(id)) return id;
        }
    }
    return std::nullopt;
}

std::optional<QString> XdgDefaultApplications::fromDefaultsLists(const QString& mimeType) const
{
    const QString needle = mimeType + QLatin1Char('=');
    for (const QString& data : dataSearchDirs()) {
        for (const QString& prefix : {m_places.menuPrefix, QString()}) {
            const QString folder = data + QStringLiteral("/applications/") + prefix;
            // The first line naming the type in either file decides for this folder.
            std::optional<QString> line;
            for (const QString& name : {QStringLiteral("defaults.list"), QStringLiteral("mimeinfo.cache")}) {
                for (const QString& candidate : linesOf(folder + name)) {
                    if (candidate.contains(needle)) {
                        line = candidate;
                        break;
                    }
                }
                if (line) break;
            }
            if (!line) continue;
            const QString id = firstEntry(line->section(QLatin1Char('='), 1, 1));
            if (!id.isEmpty()) return id;
        }
    }
    return std::nullopt;
}

std::optional<QString> XdgDefaultApplications::fromInstalledEntries(const QString& mimeType) const
{
    int best = -1;
    QString chosen;
    for (const QString& data : dataSearchDirs()) {
        QStringList found;
        listEntriesFor(mimeType, data + QStringLiteral("/applications"), found);
        for (const QString& path : found) {
            const auto preference = initialPreference(path);
            if (preference && *preference > best) {
                best = *preference;
                chosen = path;
            }
        }
    }
    if (chosen.isEmpty()) return std::nullopt;
    return QFileInfo(chosen).fileName();
}

bool XdgDefaultApplications::startsAnInstalledProgram(const QString& desktopID) const
{
    const QString desktop = QFileInfo(desktopID).fileName();
    for (const QString& data : dataSearchDirs()) {
        if (!QFileInfo(data + QStringLiteral("/applications")).isDir() &&
            !QFileInfo(data + QStringLiteral("/applnk")).isDir())
            continue;
        QStringList candidates;
        // "vendor-app.desktop" may live as vendor/app.desktop.
        if (desktop.contains(QLatin1Char('-'))) {
            const QString vendor = desktop.left(desktop.lastIndexOf(QLatin1Char('-')));
            const QString app = desktop.mid(desktop.indexOf(QLatin1Char('-')) + 1);
            candidates << data + QStringLiteral("/applications/") + vendor + QLatin1Char('/') + app
                       << data + QStringLiteral("/applnk/") + vendor + QLatin1Char('/') + app;
        }
        for (const QString& top : {QStringLiteral("/applications"), QStringLiteral("/applnk")}) {
            const QDir dir(data + top);
            candidates << dir.filePath(desktop);
            for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                candidates << dir.filePath(sub + QLatin1Char('/') + desktop);
        }
        for (const QString& path : candidates) {
            if (!QFileInfo(path).isFile()) continue;
            // The first Exec line's first word, looked up like a shell would.
            static const QRegularExpression execLine(QStringLiteral("^Exec(\\[[^]=]*\\])?="));
            QString program;
            for (const QString& line : linesOf(path)) {
                if (!execLine.match(line).hasMatch()) continue;
                program = line.section(QLatin1Char('='), 1)
                              .trimmed()
                              .section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
                break;
            }
            if (program.isEmpty()) return false;
            if (program.contains(QLatin1Char('/'))) {
                const QFileInfo info(program);
                return info.isFile() && info.isExecutable();
            }
            return !QStandardPaths::findExecutable(program).isEmpty();
        }
    }
    return false;
}
