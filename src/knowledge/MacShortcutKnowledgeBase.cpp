#include "knowledge/MacShortcutKnowledgeBase.h"

#include "platform/BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

bool isKeptScalar(char32_t c)
{
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QStringList graphemeClusters(const QString& text)
{
    QStringList clusters;
    if (text.isEmpty()) return clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

QStringList gramList(const QString& text)
{
    const QStringList clusters = graphemeClusters(text);
    if (clusters.size() <= 1) return clusters;
    QStringList pairs;
    pairs.reserve(clusters.size() - 1);
    for (qsizetype i = 0; i + 1 < clusters.size(); ++i)
        pairs.append(clusters[i] + clusters[i + 1]);
    return pairs;
}

// QString compares UTF-16 code units; titles are ordered by code point so that
// characters beyond the basic plane sort after U+E000…U+FFFF.
bool lessByCodePoint(const QString& a, const QString& b)
{
    const auto rank = [](char16_t u) -> int {
        if (u >= 0xD800 && u <= 0xDFFF) return u + 0x2000;
        if (u >= 0xE000) return u - 0x800;
        return u;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y) return rank(x) < rank(y);
    }
    return a.size() < b.size();
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimSpacesAndTabs(QStringView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isSpaceOrTab(line.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin).toString();
}

// "\n", "\r\n" and a lone "\r" each end a line.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r') continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

QString readUtf8File(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

// The key terms and synonym values as they are compared: normalized for the
// text test, lower-cased for the title test. Each has a fixed index so that
// entries can record at load time which of them they contain.
struct Needle {
    QString normalized;
    QString lower;
};
struct SynonymGroup {
    QString key;
    QString normalizedKey;
    QString joinedValues;
    std::vector<size_t> needles;
};
struct PreparedTables {
    std::vector<Needle> needles; // the direct terms first, then every synonym value
    std::vector<SynonymGroup> synonyms;
};

const PreparedTables& prepared()
{
    static const PreparedTables tables = [] {
        PreparedTables t;
        for (const QString& term : MacShortcutKnowledgeBase::directTerms())
            t.needles.push_back({MacShortcutKnowledgeBase::normalize(term), term.toLower()});
        for (const auto& [key, values] : MacShortcutKnowledgeBase::synonyms()) {
            SynonymGroup group{key, MacShortcutKnowledgeBase::normalize(key), values.join(QString()), {}};
            for (const QString& value : values) {
                group.needles.push_back(t.needles.size());
                t.needles.push_back({MacShortcutKnowledgeBase::normalize(value), value.toLower()});
            }
            t.synonyms.push_back(std::move(group));
        }
        return t;
    }();
    return tables;
}

} // namespace

MacShortcutKnowledgeBase::MacShortcutKnowledgeBase(const std::optional<QString>& filePath,
                                                   const std::optional<QString>& markdown)
{
    QString text;
    if (markdown) {
        text = *markdown;
    } else if (filePath) {
        text = readUtf8File(*filePath);
    } else if (const auto found = findMarkdownURL()) {
        text = readUtf8File(*found);
    }
    load(text);
}

MacShortcutKnowledgeBase::MacShortcutKnowledgeBase(Deferred, const QString& filePath)
{
    m_loading = std::async(std::launch::async, [this, filePath] { load(readUtf8File(filePath)); }).share();
}

MacShortcutKnowledgeBase::~MacShortcutKnowledgeBase()
{
    waitUntilLoaded();
}

std::shared_ptr<const MacShortcutKnowledgeBase>
MacShortcutKnowledgeBase::loadInBackground(const std::optional<QString>& filePath)
{
    // The search places are the application's; they are read here, on the caller's thread.
    const std::optional<QString> path = filePath ? filePath : findMarkdownURL();
    if (!path) return std::make_shared<const MacShortcutKnowledgeBase>(std::nullopt, QString());
    return std::shared_ptr<const MacShortcutKnowledgeBase>(new MacShortcutKnowledgeBase(Deferred{}, *path));
}

void MacShortcutKnowledgeBase::load(const QString& text)
{
    m_entries = parse(text);
    buildIndex();
}

void MacShortcutKnowledgeBase::waitUntilLoaded() const
{
    if (m_loading.valid()) m_loading.wait();
}

const QList<ShortcutKnowledgeEntry>& MacShortcutKnowledgeBase::entries() const
{
    waitUntilLoaded();
    return m_entries;
}

const QStringList& MacShortcutKnowledgeBase::directTerms()
{
    static const QStringList terms = {
        QStringLiteral("截图"),       QStringLiteral("截屏"),       QStringLiteral("录屏"),
        QStringLiteral("录制"),       QStringLiteral("复制"),       QStringLiteral("剪切"),
        QStringLiteral("粘贴"),       QStringLiteral("撤销"),       QStringLiteral("重做"),
        QStringLiteral("全选"),       QStringLiteral("查找"),       QStringLiteral("关闭窗口"),
        QStringLiteral("退出"),       QStringLiteral("强制退出"),   QStringLiteral("保存"),
        QStringLiteral("输入法"),     QStringLiteral("输入源"),     QStringLiteral("切换应用"),
        QStringLiteral("聚焦"),       QStringLiteral("spotlight"),  QStringLiteral("调度中心"),
        QStringLiteral("显示桌面"),   QStringLiteral("锁定屏幕"),   QStringLiteral("睡眠"),
        QStringLiteral("退出登录"),   QStringLiteral("关机"),       QStringLiteral("显示器"),
        QStringLiteral("访达"),       QStringLiteral("finder"),     QStringLiteral("新建窗口"),
        QStringLiteral("新建标签页"), QStringLiteral("前往文件夹"), QStringLiteral("废纸篓"),
        QStringLiteral("新建文件夹"), QStringLiteral("路径栏"),     QStringLiteral("边栏"),
        QStringLiteral("服务器"),     QStringLiteral("行首"),       QStringLiteral("行尾"),
        QStringLiteral("翻页"),       QStringLiteral("触控板"),     QStringLiteral("鼠标"),
        QStringLiteral("分辨率"),     QStringLiteral("声音"),       QStringLiteral("程序坞"),
        QStringLiteral("麦克风"),     QStringLiteral("屏幕录制"),   QStringLiteral("辅助功能"),
        QStringLiteral("蓝牙"),       QStringLiteral("wi-fi"),      QStringLiteral("wifi"),
        QStringLiteral("safari"),     QStringLiteral("标签页"),     QStringLiteral("预览"),
        QStringLiteral("pdf"),        QStringLiteral("备忘录"),     QStringLiteral("核对清单"),
        QStringLiteral("邮件"),       QStringLiteral("邮箱"),       QStringLiteral("附件"),
        QStringLiteral("归档"),       QStringLiteral("文本编辑"),   QStringLiteral("系统设置"),
        QStringLiteral("触控栏"),     QStringLiteral("hdr"),        QStringLiteral("sdr"),
    };
    return terms;
}

const std::vector<std::pair<QString, QStringList>>& MacShortcutKnowledgeBase::synonyms()
{
    static const std::vector<std::pair<QString, QStringList>> table = {
        {QStringLiteral("截图"), {QStringLiteral("截屏"), QStringLiteral("屏幕快照"), QStringLiteral("拷屏")}},
        {QStringLiteral("截屏"), {QStringLiteral("截图"), QStringLiteral("屏幕快照")}},
        {QStringLiteral("录屏"), {QStringLiteral("录制"), QStringLiteral("屏幕录制"), QStringLiteral("屏幕录像")}},
        {QStringLiteral("录制"), {QStringLiteral("录屏")}},
        {QStringLiteral("输入法"), {QStringLiteral("输入源"), QStringLiteral("输入菜单")}},
        {QStringLiteral("切入"), {QStringLiteral("切换")}},
        {QStringLiteral("聚焦"), {QStringLiteral("spotlight"), QStringLiteral("搜索")}},
        {QStringLiteral("spotlight"), {QStringLiteral("聚焦"), QStringLiteral("搜索")}},
        {QStringLiteral("访达"), {QStringLiteral("finder")}},
        {QStringLiteral("finder"), {QStringLiteral("访达")}},
        {QStringLiteral("系统设置"), {QStringLiteral("偏好设置")}},
        {QStringLiteral("强制退出"), {QStringLiteral("任务管理器"), QStringLiteral("退出应用")}},
        {QStringLiteral("剪切"), {QStringLiteral("移动文件"), QStringLiteral("拷贝")}},
        {QStringLiteral("复制"), {QStringLiteral("拷贝")}},
        {QStringLiteral("桌面"), {QStringLiteral("调度中心"), QStringLiteral("空间")}},
        {QStringLiteral("删除"), {QStringLiteral("废纸篓"), QStringLiteral("移到废纸篓")}},
        {QStringLiteral("锁定"), {QStringLiteral("锁屏")}},
        {QStringLiteral("辅助功能"), {QStringLiteral("accessibility")}},
        {QStringLiteral("蓝牙"), {QStringLiteral("bluetooth")}},
        {QStringLiteral("无线网"), {QStringLiteral("wifi"), QStringLiteral("wi-fi")}},
        {QStringLiteral("wifi"), {QStringLiteral("无线网"), QStringLiteral("wi-fi")}},
        {QStringLiteral("邮箱"), {QStringLiteral("邮件"), QStringLiteral("mail")}},
    };
    return table;
}

QString MacShortcutKnowledgeBase::normalize(const QString& text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar c = lower.at(i);
        if (c.isHighSurrogate() && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            const char32_t scalar = QChar::surrogateToUcs4(c, lower.at(i + 1));
            if (isKeptScalar(scalar)) out.append(lower.mid(i, 2));
            ++i;
        } else if (!c.isSurrogate() && isKeptScalar(c.unicode())) {
            out.append(c);
        }
    }
    return out;
}

QSet<QString> MacShortcutKnowledgeBase::grams(const QString& text)
{
    const QStringList list = gramList(text);
    return QSet<QString>(list.begin(), list.end());
}

QList<ShortcutKnowledgeEntry> MacShortcutKnowledgeBase::parse(const QString& markdown)
{
    QList<ShortcutKnowledgeEntry> entries;
    std::optional<QString> openTitle;
    QStringList bodyLines;

    const auto close = [&] {
        if (openTitle) {
            const QString body = bodyLines.join(u'\n').trimmed();
            if (!body.isEmpty()) entries.append({*openTitle, body});
        }
        openTitle.reset();
        bodyLines.clear();
    };

    for (const QString& line : splitLines(markdown)) {
        const QString trimmed = trimSpacesAndTabs(line);
        if (trimmed.startsWith(QStringLiteral("### "))) {
            close();
            openTitle = trimSpacesAndTabs(QStringView(trimmed).mid(4));
        } else if (trimmed.startsWith(QStringLiteral("## ")) || trimmed.startsWith(QStringLiteral("# "))) {
            close();
        } else if (openTitle) {
            bodyLines.append(line);
        }
    }
    close();
    return entries;
}

std::vector<int> MacShortcutKnowledgeBase::gramIdsOf(const QString& normalizedText)
{
    std::vector<int> ids;
    for (const QString& gram : gramList(normalizedText)) {
        const auto it = m_gramIds.constFind(gram);
        ids.push_back(it != m_gramIds.constEnd() ? *it : *m_gramIds.insert(gram, int(m_gramIds.size())));
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void MacShortcutKnowledgeBase::buildIndex()
{
    m_index.reserve(m_entries.size());
    for (const ShortcutKnowledgeEntry& entry : std::as_const(m_entries)) {
        const QString title = normalize(entry.title);
        const QString body = normalize(entry.body);
        IndexItem item{gramIdsOf(title), gramIdsOf(body), {}, {}};
        const QString normalized = title + body;
        const QString lowerTitle = entry.title.toLower();
        const std::vector<Needle>& needles = prepared().needles;
        for (size_t k = 0; k < needles.size(); ++k) {
            // set() throws rather than writing past the end should the tables outgrow the bitset.
            item.needleInText.set(k, normalized.contains(needles[k].normalized));
            item.needleInTitle.set(k, lowerTitle.contains(needles[k].lower));
        }
        m_index.push_back(std::move(item));
    }
}

QList<ShortcutKnowledgeEntry> MacShortcutKnowledgeBase::search(const QString& query, int limit) const
{
    const QString q = normalize(query);
    waitUntilLoaded();
    if (q.isEmpty() || limit <= 0 || m_entries.isEmpty()) return {};

    // Synonym keys found in the question widen its bigrams, and each of their
    // values found in an entry counts on its own.
    const PreparedTables& tables = prepared();
    QString expanded = q;
    std::vector<size_t> synonymNeedles;
    for (const SynonymGroup& group : tables.synonyms) {
        if (q.contains(group.key)) expanded += group.joinedValues;
        if (q.contains(group.normalizedKey))
            synonymNeedles.insert(synonymNeedles.end(), group.needles.begin(), group.needles.end());
    }

    // Query bigrams no entry has cannot score, so only known ones are kept.
    std::vector<int> queryGrams;
    for (const QString& gram : gramList(expanded)) {
        const auto it = m_gramIds.constFind(gram);
        if (it != m_gramIds.constEnd()) queryGrams.push_back(*it);
    }
    std::sort(queryGrams.begin(), queryGrams.end());
    queryGrams.erase(std::unique(queryGrams.begin(), queryGrams.end()), queryGrams.end());

    std::vector<size_t> termsInQuery;
    for (size_t k = 0; k < size_t(directTerms().size()); ++k)
        if (q.contains(tables.needles[k].normalized)) termsInQuery.push_back(k);

    const auto shared = [&](const std::vector<int>& grams) {
        int count = 0;
        for (const int id : queryGrams)
            if (std::binary_search(grams.begin(), grams.end(), id)) ++count;
        return count;
    };

    struct Candidate {
        qsizetype entry;
        int score;
        int titleDirectHits;
    };
    std::vector<Candidate> candidates;
    bool anyTitleHit = false;
    for (qsizetype i = 0; i < qsizetype(m_index.size()); ++i) {
        const IndexItem& item = m_index[size_t(i)];
        const int t = shared(item.titleGrams);
        const int b = shared(item.bodyGrams);
        int score = kTitleGramWeight * t + kBodyGramWeight * b;
        int titleDirectHits = 0;
        bool matched = t > 0;
        for (const size_t k : termsInQuery) {
            if (!item.needleInText[k]) continue;
            score += kDirectTermWeight;
            matched = true;
            if (item.needleInTitle[k]) {
                score += kDirectTermInTitleWeight;
                ++titleDirectHits;
            }
        }
        for (const size_t k : synonymNeedles) {
            if (!item.needleInText[k]) continue;
            score += kSynonymWeight;
            matched = true;
            if (item.needleInTitle[k]) ++titleDirectHits;
        }
        if (score >= kAcceptanceThreshold && matched) {
            candidates.push_back({i, score, titleDirectHits});
            anyTitleHit = anyTitleHit || titleDirectHits > 0;
        }
    }

    // Once an entry names the asked thing in its title, entries that only
    // mention it further down are noise.
    if (anyTitleHit) std::erase_if(candidates, [](const Candidate& c) { return c.titleDirectHits == 0; });

    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score > b.score;
        return lessByCodePoint(m_entries[a.entry].title, m_entries[b.entry].title);
    });

    QList<ShortcutKnowledgeEntry> results;
    const size_t count = std::min(candidates.size(), size_t(limit));
    results.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        results.append(m_entries[candidates[i].entry]);
    return results;
}

MacShortcutKnowledgeBase::SearchPlaces MacShortcutKnowledgeBase::defaultSearchPlaces()
{
    SearchPlaces places;
    places.resourcesPath = BundleInfo::main().resourcesPath();
    places.workingDirectory = QDir::currentPath();
    if (QCoreApplication::instance()) {
        places.executableDirectory = QCoreApplication::applicationDirPath();
        places.startDirectory = places.executableDirectory;
    }
    places.extraDirectories = {QStringLiteral(VOXBEE_SOURCE_DIR)};
    return places;
}

std::optional<QString> MacShortcutKnowledgeBase::findMarkdownURL(const SearchPlaces& places)
{
    const QString englishName = QStringLiteral("MacShortcutsKnowledge.md");
    const QString chineseName = QStringLiteral("Mac快捷键资料库.md");

    QStringList candidates;
    if (!places.resourcesPath.isEmpty()) {
        const QDir resources(places.resourcesPath);
        candidates << resources.filePath(englishName) << resources.filePath(chineseName);
    }
    // Beside the program the deployer's Chinese name comes first; a
    // development tree keeps the file as resources/MacShortcutsKnowledge.md.
    const auto addFolder = [&](const QString& folder) {
        if (folder.isEmpty()) return;
        const QDir dir(folder);
        candidates << dir.filePath(chineseName) << dir.filePath(englishName)
                   << dir.filePath(QStringLiteral("resources/") + englishName);
    };
    addFolder(places.workingDirectory);
    addFolder(places.executableDirectory);
    if (!places.startDirectory.isEmpty()) {
        QDir dir(QFileInfo(places.startDirectory).absoluteFilePath());
        addFolder(dir.path());
        for (int level = 0; level < 5 && dir.cdUp(); ++level)
            addFolder(dir.path());
    }
    for (const QString& folder : places.extraDirectories)
        addFolder(folder);

    for (const QString& candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        if (info.exists() && info.isFile()) return info.absoluteFilePath();
    }
    return std::nullopt;
}
