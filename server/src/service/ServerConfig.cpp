#include "service/ServerConfig.h"

#include <QCommandLineParser>
#include <QDir>

namespace {

struct Option {
    const char* name;
    const char* environment;
    const char* help;
};

const Option kOptions[] = {
    {"host", "VOXBEE_SERVER_HOST", "监听地址（默认 127.0.0.1）"},
    {"port", "VOXBEE_SERVER_PORT", "监听端口（默认 8080）"},
    {"database", "VOXBEE_SERVER_DATABASE", "数据库连接串：sqlite:/路径 或 postgresql://用户:密码@主机:端口/库名"},
    {"data-dir", "VOXBEE_SERVER_DATA_DIR", "默认 SQLite 数据库所在的文件夹"},
    {"smtp-url", "VOXBEE_SERVER_SMTP_URL", "发信服务器：smtps://用户:密码@主机:465 或 smtp://主机:587"},
    {"mail-from", "VOXBEE_SERVER_MAIL_FROM", "验证码邮件的发件地址"},
    {"chat-base-url", "VOXBEE_SERVER_CHAT_BASE_URL", "OpenAI 兼容接口的基础地址，例如 https://api.example.com/v1"},
    {"chat-api-key", "VOXBEE_SERVER_CHAT_API_KEY", "该接口的密钥（建议只用环境变量传入）"},
    {"chat-model", "VOXBEE_SERVER_CHAT_MODEL", "模型名"},
    {"releases-dir", "VOXBEE_SERVER_RELEASES_DIR", "发布文件夹（latest.json 与更新包）"},
    {"knowledge-file", "VOXBEE_SERVER_KNOWLEDGE_FILE", "离线回答用的快捷键资料库文件（默认随服务端安装的那份）"},
    {"code-ttl", "VOXBEE_SERVER_CODE_TTL", "验证码有效秒数（默认 600）"},
    {"code-attempts", "VOXBEE_SERVER_CODE_ATTEMPTS", "每个验证码允许的尝试次数（默认 5）"},
    {"token-days", "VOXBEE_SERVER_TOKEN_DAYS", "登录令牌有效天数（默认 90）"},
    {"trust-forwarded-for", "VOXBEE_SERVER_TRUST_FORWARDED_FOR",
     "位于可信反向代理之后时设为 1，按 X-Forwarded-For 计算频率限制"},
    {"speech-app-key", "VOXBEE_SERVER_SPEECH_APP_KEY",
     "云端语音服务的 App Key（与 Access Key 一起给出时转发语音连接）"},
    {"speech-access-key", "VOXBEE_SERVER_SPEECH_ACCESS_KEY", "云端语音服务的 Access Key（建议只用环境变量传入）"},
    {"asr-url", "VOXBEE_SERVER_ASR_URL", "云端流式识别地址（wss://）"},
    {"asr-resource-id", "VOXBEE_SERVER_ASR_RESOURCE_ID", "云端流式识别的资源 ID"},
    {"tts-url", "VOXBEE_SERVER_TTS_URL", "云端双向合成地址（wss://）"},
    {"tts-resource-id", "VOXBEE_SERVER_TTS_RESOURCE_ID", "云端双向合成的资源 ID"},
    {"test-asr-transcript", "VOXBEE_SERVER_TEST_ASR_TRANSCRIPT", "仅供端到端测试：语音识别固定返回这段文字"},
    {"test-tts-fail-after-sentences", "VOXBEE_SERVER_TEST_TTS_FAIL_AFTER_SENTENCES",
     "仅供端到端测试：语音合成连接在读完这么多句后中断"},
    // Recognition by an OpenAI-compatible transcription service.
    {"transcription-url", "VOXBEE_SERVER_TRANSCRIPTION_URL",
     "OpenAI 兼容语音转写接口的基础地址，例如 http://127.0.0.1:8081/v1（给出时用于语音识别）"},
    {"transcription-api-key", "VOXBEE_SERVER_TRANSCRIPTION_API_KEY", "该接口的密钥（建议只用环境变量传入）"},
    {"transcription-model", "VOXBEE_SERVER_TRANSCRIPTION_MODEL", "转写模型名（默认 whisper-1）"},
};

// Limits against abuse; the ranges keep a typo from switching a limit off.
struct LimitOption {
    const char* name;
    const char* environment;
    const char* help;
    qint64 low;
    qint64 high;
};

const LimitOption kLimitOptions[] = {
    {"max-connections", "VOXBEE_SERVER_MAX_CONNECTIONS", "同时打开的连接上限（默认 1024，含语音连接）", 8, 1000000},
    {"max-connections-per-address", "VOXBEE_SERVER_MAX_CONNECTIONS_PER_ADDRESS", "每个客户端地址的连接上限（默认 32）",
     1, 1000000},
    {"first-byte-timeout", "VOXBEE_SERVER_FIRST_BYTE_TIMEOUT", "新连接发来第一个字节的期限，秒（默认 10）", 1, 600},
    {"write-timeout", "VOXBEE_SERVER_WRITE_TIMEOUT", "待发数据停滞多少秒后断开连接（默认 30）", 1, 3600},
    {"voice-sockets-per-user", "VOXBEE_SERVER_VOICE_SOCKETS_PER_USER", "每个用户同时打开的语音连接上限（默认 4）", 1,
     1000},
    {"speech-sessions-per-user", "VOXBEE_SERVER_SPEECH_SESSIONS_PER_USER",
     "每个用户同时进行的朗读会话和 /v1/tts 请求上限（默认 2）", 1, 1000},
    {"voice-idle-timeout", "VOXBEE_SERVER_VOICE_IDLE_TIMEOUT", "语音连接无有效数据多少秒后关闭（默认 60）", 1, 3600},
    {"voice-lifetime", "VOXBEE_SERVER_VOICE_LIFETIME", "语音连接最长保持秒数（默认 1800）", 10, 86400},
    {"diagnostics-retention-days", "VOXBEE_SERVER_DIAGNOSTICS_RETENTION_DAYS", "诊断事件保留天数（默认 30）", 1, 3650},
    {"diagnostics-install-bytes", "VOXBEE_SERVER_DIAGNOSTICS_INSTALL_BYTES",
     "每个安装每天可存的诊断字节数（默认 1048576）", 1024, qint64(1) << 30},
    {"diagnostics-address-bytes", "VOXBEE_SERVER_DIAGNOSTICS_ADDRESS_BYTES",
     "每个客户端地址每天可上传的诊断字节数（默认 8388608）", 1024, qint64(1) << 30},
};

const Option kLimitFlags[] = {
    {"dev-codes", "VOXBEE_SERVER_DEV_CODES", "没有发信服务器时，即使监听非本机地址也直接返回验证码（仅供开发）"},
    {"public-host", "VOXBEE_SERVER_PUBLIC_HOST",
     "除本机名外允许的 Host 名称，可多次给出或用逗号分隔（例如 api.example.com）"},
};

Result<QUrl, QString> webSocketUrl(const QString& name, const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss"))) {
        return Result<QUrl, QString>::failure(QStringLiteral("%1应为 ws:// 或 wss:// 开头：%2").arg(name, text));
    }
    return Result<QUrl, QString>::success(url);
}

Result<int, QString> boundedInt(const QString& name, const QString& text, int low, int high)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high) {
        return Result<int, QString>::failure(
            QStringLiteral("%1 应为 %2 到 %3 之间的整数：%4").arg(name).arg(low).arg(high).arg(text));
    }
    return Result<int, QString>::success(v);
}

Result<Unit, QString> loadLimits(const QCommandLineParser& parser, const QProcessEnvironment& environment,
                                 ServerConfig& c)
{
    using R = Result<Unit, QString>;
    for (const LimitOption& o : kLimitOptions) {
        const QString name = QString::fromLatin1(o.name);
        const QString text =
            parser.isSet(name) ? parser.value(name) : environment.value(QString::fromLatin1(o.environment));
        if (text.isEmpty()) continue;
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (!ok || v < o.low || v > o.high) {
            return R::failure(
                QStringLiteral("--%1 应为 %2 到 %3 之间的整数：%4").arg(name).arg(o.low).arg(o.high).arg(text));
        }
        auto& l = c.limits;
        const std::pair<const char*, qint64*> wide[] = {{"diagnostics-install-bytes", &l.diagnosticsBytesPerInstall},
                                                        {"diagnostics-address-bytes", &l.diagnosticsBytesPerAddress}};
        const std::pair<const char*, int*> narrow[] = {{"max-connections", &l.maxConnections},
                                                       {"max-connections-per-address", &l.maxConnectionsPerAddress},
                                                       {"first-byte-timeout", &l.firstByteTimeoutSeconds},
                                                       {"write-timeout", &l.writeTimeoutSeconds},
                                                       {"voice-sockets-per-user", &l.voiceSocketsPerUser},
                                                       {"speech-sessions-per-user", &l.speechSessionsPerUser},
                                                       {"voice-idle-timeout", &l.voiceIdleSeconds},
                                                       {"voice-lifetime", &l.voiceLifetimeSeconds},
                                                       {"diagnostics-retention-days", &l.diagnosticsRetentionDays}};
        for (const auto& [key, field] : wide)
            if (name == QLatin1String(key)) *field = v;
        for (const auto& [key, field] : narrow)
            if (name == QLatin1String(key)) *field = int(v);
    }
    c.devCodes = parser.isSet(QStringLiteral("dev-codes")) ||
                 environment.value(QStringLiteral("VOXBEE_SERVER_DEV_CODES")) == QLatin1String("1");
    QStringList hosts = parser.values(QStringLiteral("public-host"));
    if (hosts.isEmpty()) hosts << environment.value(QStringLiteral("VOXBEE_SERVER_PUBLIC_HOST"));
    for (const QString& item : hosts) {
        for (const QString& name : item.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString host = name.trimmed().toLower();
            if (host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char(' '))) {
                return R::failure(QStringLiteral("--public-host 应为主机名或 IP 地址：") + name);
            }
            c.publicHosts << host;
        }
    }
    return R::success(Unit{});
}

} // namespace

QStringList ServerConfig::allowedHosts() const
{
    QStringList names{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("[::1]")};
    // The address it listens on, when that is a specific one.
    if (host != QHostAddress(QHostAddress::AnyIPv4) && host != QHostAddress(QHostAddress::Any) &&
        host != QHostAddress(QHostAddress::AnyIPv6)) {
        const QString own = host.protocol() == QAbstractSocket::IPv6Protocol
                                ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                                : host.toString();
        if (!names.contains(own)) names << own;
    }
    return names + publicHosts;
}

QString ServerConfig::databaseConnectionString() const
{
    if (!database.isEmpty()) return database;
    return QStringLiteral("sqlite:") + QDir(dataDir).filePath(QStringLiteral("voxbee-server.sqlite"));
}

Result<ServerConfig, QString> ServerConfig::load(const QStringList& arguments, const QProcessEnvironment& environment)
{
    using R = Result<ServerConfig, QString>;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("柚柚后台服务"));
    parser.addHelpOption();
    for (const Option& o : kOptions) {
        const QString name = QString::fromLatin1(o.name);
        if (name == QLatin1String("trust-forwarded-for")) {
            parser.addOption(QCommandLineOption(name, QString::fromUtf8(o.help)));
        } else {
            parser.addOption(QCommandLineOption(name, QString::fromUtf8(o.help), QStringLiteral("值")));
        }
    }
    for (const LimitOption& o : kLimitOptions) {
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(o.name), QString::fromUtf8(o.help), QStringLiteral("值")));
    }
    parser.addOption(QCommandLineOption(QStringLiteral("dev-codes"), QString::fromUtf8(kLimitFlags[0].help)));
    parser.addOption(QCommandLineOption(QStringLiteral("public-host"), QString::fromUtf8(kLimitFlags[1].help),
                                        QStringLiteral("名称")));
    if (!parser.parse(arguments)) return R::failure(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) return R::failure(parser.helpText());
    if (!parser.positionalArguments().isEmpty()) {
        return R::failure(QStringLiteral("无法识别的参数：") + parser.positionalArguments().join(QLatin1Char(' ')));
    }

    auto value = [&](const char* name) -> QString {
        const QString option = QString::fromLatin1(name);
        if (option != QLatin1String("trust-forwarded-for") && parser.isSet(option)) return parser.value(option);
        for (const Option& o : kOptions) {
            if (option == QLatin1String(o.name)) return environment.value(QString::fromLatin1(o.environment));
        }
        return {};
    };

    ServerConfig c;
    if (const QString host = value("host"); !host.isEmpty()) {
        if (host == QLatin1String("localhost")) {
            c.host = QHostAddress(QHostAddress::LocalHost);
        } else if (!c.host.setAddress(host)) {
            return R::failure(QStringLiteral("监听地址不是 IP 地址：") + host);
        }
    }
    if (const QString port = value("port"); !port.isEmpty()) {
        const auto p = boundedInt(QStringLiteral("端口"), port, 0, 65535);
        if (!p) return R::failure(p.error());
        c.port = quint16(p.value());
    }
    c.database = value("database");
    c.dataDir = value("data-dir");
    if (c.dataDir.isEmpty()) {
        const QString xdg = environment.value(QStringLiteral("XDG_DATA_HOME"));
        const QString base =
            xdg.isEmpty() ? environment.value(QStringLiteral("HOME")) + QStringLiteral("/.local/share") : xdg;
        c.dataDir = base + QStringLiteral("/voxbee-server");
    }
    if (const QString smtp = value("smtp-url"); !smtp.isEmpty()) {
        c.smtpUrl = QUrl(smtp, QUrl::StrictMode);
        const QString scheme = c.smtpUrl.scheme();
        if (!c.smtpUrl.isValid() || c.smtpUrl.host().isEmpty() ||
            (scheme != QLatin1String("smtp") && scheme != QLatin1String("smtps"))) {
            return R::failure(QStringLiteral("发信服务器地址应为 smtp:// 或 smtps:// 开头"));
        }
        c.mailFrom = value("mail-from");
        if (c.mailFrom.isEmpty() || !c.mailFrom.contains(QLatin1Char('@'))) {
            return R::failure(QStringLiteral("配置了发信服务器时必须给出发件地址（--mail-from）"));
        }
    }
    if (const QString chat = value("chat-base-url"); !chat.isEmpty()) {
        c.chatBaseUrl = QUrl(chat, QUrl::StrictMode);
        if (!c.chatBaseUrl.isValid() || c.chatBaseUrl.host().isEmpty() ||
            (c.chatBaseUrl.scheme() != QLatin1String("http") && c.chatBaseUrl.scheme() != QLatin1String("https"))) {
            return R::failure(QStringLiteral("问答接口地址应为 http:// 或 https:// 开头"));
        }
        c.chatApiKey = value("chat-api-key");
        c.chatModel = value("chat-model");
    }
    c.releasesDir = value("releases-dir");
    c.knowledgeFile = value("knowledge-file");
    if (const QString ttl = value("code-ttl"); !ttl.isEmpty()) {
        const auto v = boundedInt(QStringLiteral("验证码有效秒数"), ttl, 60, 86400);
        if (!v) return R::failure(v.error());
        c.codeValidSeconds = v.value();
    }
    if (const QString attempts = value("code-attempts"); !attempts.isEmpty()) {
        const auto v = boundedInt(QStringLiteral("验证码尝试次数"), attempts, 1, 20);
        if (!v) return R::failure(v.error());
        c.codeAttempts = v.value();
    }
    if (const QString days = value("token-days"); !days.isEmpty()) {
        const auto v = boundedInt(QStringLiteral("令牌有效天数"), days, 1, 3650);
        if (!v) return R::failure(v.error());
        c.tokenLifetimeDays = v.value();
    }
    c.speechAppKey = value("speech-app-key");
    c.speechAccessKey = value("speech-access-key");
    if (c.speechAppKey.isEmpty() != c.speechAccessKey.isEmpty()) {
        return R::failure(QStringLiteral("云端语音服务需要同时给出 App Key 和 Access Key"));
    }
    if (const QString asr = value("asr-url"); !asr.isEmpty()) {
        const auto url = webSocketUrl(QStringLiteral("云端识别地址"), asr);
        if (!url) return R::failure(url.error());
        c.asrUrl = url.value();
    }
    if (const QString tts = value("tts-url"); !tts.isEmpty()) {
        const auto url = webSocketUrl(QStringLiteral("云端合成地址"), tts);
        if (!url) return R::failure(url.error());
        c.ttsUrl = url.value();
    }
    if (const QString id = value("asr-resource-id"); !id.isEmpty()) c.asrResourceId = id;
    if (const QString id = value("tts-resource-id"); !id.isEmpty()) c.ttsResourceId = id;
    if (parser.isSet(QStringLiteral("test-asr-transcript"))) {
        c.testAsrTranscript = parser.value(QStringLiteral("test-asr-transcript"));
    } else if (environment.contains(QStringLiteral("VOXBEE_SERVER_TEST_ASR_TRANSCRIPT"))) {
        c.testAsrTranscript = environment.value(QStringLiteral("VOXBEE_SERVER_TEST_ASR_TRANSCRIPT"));
    }
    if (const QString sentences = value("test-tts-fail-after-sentences"); !sentences.isEmpty()) {
        const auto v = boundedInt(QStringLiteral("测试用语音合成中断句数"), sentences, 1, 1000);
        if (!v) return R::failure(v.error());
        c.testTtsFailAfterSentences = v.value();
    }
    if (const QString url = value("transcription-url"); !url.isEmpty()) {
        c.transcriptionUrl = QUrl(url, QUrl::StrictMode);
        if (!c.transcriptionUrl.isValid() || c.transcriptionUrl.host().isEmpty() ||
            (c.transcriptionUrl.scheme() != QLatin1String("http") &&
             c.transcriptionUrl.scheme() != QLatin1String("https"))) {
            return R::failure(QStringLiteral("语音转写接口地址应为 http:// 或 https:// 开头：") + url);
        }
        c.transcriptionApiKey = value("transcription-api-key");
        if (const QString model = value("transcription-model"); !model.isEmpty()) c.transcriptionModel = model;
    }
    c.trustForwardedFor = parser.isSet(QStringLiteral("trust-forwarded-for")) ||
                          environment.value(QStringLiteral("VOXBEE_SERVER_TRUST_FORWARDED_FOR")) == QLatin1String("1");
    if (const auto limited = loadLimits(parser, environment, c); !limited) return R::failure(limited.error());
    return R::success(c);
}
