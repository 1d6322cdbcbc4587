#include "service/BackendServer.h"

#include "auth/AuthService.h"
#include "chat/ChatService.h"
#include "chat/KnowledgeIndex.h"
#include "chat/OfflineAnswerer.h"
#include "chat/OpenAIRelay.h"
#include "clientevents/ClientEventsService.h"
#include "http/HttpServer.h"
#include "mail/SmtpMailer.h"
#include "releases/ReleaseService.h"
#include "service/ServerLog.h"
#include "speech/output/VolcengineBidirectionalTTSProtocol.h"
#include "speech/recognition/ASRProtocol.h"
#include "storage/Database.h"
#include "storage/RateLimiter.h"
#include "synthesis/SpeechService.h"
#include "synthesis/SpeechSynthesizer.h"
#include "voice/LocalSynthesisEndpoint.h"
#include "voice/TestTranscriptEndpoint.h"
#include "voice/TranscriptionEndpoint.h"
#include "voice/TranscriptionUpload.h"
#include "voice/UnavailableRecognitionEndpoint.h"
#include "voice/VoiceGateway.h"
#include "voice/VoiceRelayEndpoint.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>

BackendServer::BackendServer(ServerConfig config, ServerClock clock, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_clock(std::move(clock))
{
}

BackendServer::~BackendServer()
{
    // Connections first: a pending reply must not reach a service being torn down.
    m_http.reset();
}

quint16 BackendServer::port() const
{
    return m_http ? m_http->port() : 0;
}

std::shared_ptr<const KnowledgeIndex> BackendServer::loadKnowledge() const
{
    const QStringList places = m_config.knowledgeFile.isEmpty()
                                   ? KnowledgeIndex::defaultPlaces(QCoreApplication::applicationDirPath())
                                   : QStringList{m_config.knowledgeFile};
    const auto path = KnowledgeIndex::locate(places);
    if (!path) {
        ServerLog::log(QStringLiteral("没有找到快捷键资料库，离线回答只用客户端带来的资料：") +
                       places.join(QStringLiteral("、")));
        return std::make_shared<KnowledgeIndex>();
    }
    auto index = std::make_shared<KnowledgeIndex>(KnowledgeIndex::fromFile(*path));
    ServerLog::log(QStringLiteral("快捷键资料库：%1 条（%2）").arg(index->entries().size()).arg(*path));
    return index;
}

Result<Unit, QString> BackendServer::start()
{
    using R = Result<Unit, QString>;
    const auto dbConfig = DatabaseConfig::parse(m_config.databaseConnectionString());
    if (!dbConfig) return R::failure(dbConfig.error());
    m_database = std::make_unique<Database>(dbConfig.value());
    if (const auto opened = m_database->open(); !opened) return R::failure(opened.error());
    m_limiter = std::make_unique<RateLimiter>(*m_database, m_clock);

    const auto& limits = m_config.limits;
    if (m_config.smtpUrl.isEmpty() && !m_config.echoesCodes()) {
        // Anyone who can reach the server could sign in as anybody with an echoed code.
        return R::failure(
            QStringLiteral("服务监听 %1%2，没有发信服务器时不能直接返回验证码：请配置 --smtp-url，"
                           "或用 --dev-codes 明确允许（仅供开发）")
                .arg(m_config.host.toString(),
                     m_config.publicHosts.isEmpty()
                         ? QString()
                         : QStringLiteral("（对外名称 %1）").arg(m_config.publicHosts.join(QStringLiteral("、")))));
    }
    if (const auto descriptors = reserveDescriptors(); !descriptors) return R::failure(descriptors.error());
    if (m_config.smtpUrl.isEmpty()) {
        m_mailer = std::make_unique<DevelopmentMailer>();
    } else {
        m_mailer = std::make_unique<SmtpMailer>(m_config.smtpUrl, m_config.mailFrom);
    }
    if (m_config.chatBaseUrl.isEmpty()) {
        m_answerer = std::make_unique<OfflineAnswerer>(loadKnowledge());
    } else {
        m_answerer = std::make_unique<OpenAIRelay>(
            OpenAIRelay::Settings{m_config.chatBaseUrl, m_config.chatApiKey, m_config.chatModel});
    }
    m_synthesizer = std::make_unique<SpeechSynthesizer>();

    AuthService::Settings authSettings;
    authSettings.codeValidSeconds = m_config.codeValidSeconds;
    authSettings.codeAttempts = m_config.codeAttempts;
    authSettings.tokenLifetimeDays = m_config.tokenLifetimeDays;
    authSettings.trustForwardedFor = m_config.trustForwardedFor;
    m_auth = std::make_unique<AuthService>(*m_database, *m_limiter, *m_mailer, m_clock, authSettings);
    ChatService::Settings chat;
    chat.answerOffThread = m_config.chatBaseUrl.isEmpty(); // the offline answerer works synchronously
    m_chat = std::make_unique<ChatService>(*m_auth, *m_limiter, *m_answerer, chat);
    m_speech = std::make_unique<SpeechService>(*m_auth, *m_limiter, *m_synthesizer, limits.speechSessionsPerUser);
    m_events = std::make_unique<ClientEventsService>(*m_database, *m_auth, *m_limiter, m_clock,
                                                     ClientEventsService::Settings{m_config.trustForwardedFor,
                                                                                   limits.diagnosticsBytesPerAddress,
                                                                                   limits.diagnosticsBytesPerInstall});
    m_releases = std::make_unique<ReleaseService>(m_config.releasesDir);
    m_voice = std::make_unique<VoiceGateway>(*m_auth, limits.voiceSocketsPerUser);
    m_auth->onTokenRevoked = [this](const QString& tokenHash) { m_voice->endSocketsOf(tokenHash); };
    plugInVoiceEndpoints();

    HttpServer::Options http;
    http.maxConnections = limits.maxConnections;
    // Behind a proxy every client comes from the proxy's address.
    http.maxConnectionsPerAddress = m_config.trustForwardedFor ? 0 : limits.maxConnectionsPerAddress;
    http.firstByteTimeoutMs = limits.firstByteTimeoutSeconds * 1000;
    http.writeTimeoutMs = limits.writeTimeoutSeconds * 1000;
    http.allowedHosts = m_config.allowedHosts();
    m_http = std::make_unique<HttpServer>(http);
    m_auth->registerRoutes(*m_http);
    m_chat->registerRoutes(*m_http);
    m_speech->registerRoutes(*m_http);
    m_events->registerRoutes(*m_http);
    m_releases->registerRoutes(*m_http);
    m_voice->registerRoutes(*m_http, {QStringLiteral("/v1/voice/asr"), QStringLiteral("/v1/voice/tts")});
    registerHealth();

    if (!m_http->listen(m_config.host, m_config.port)) {
        return R::failure(QStringLiteral("无法监听 %1:%2：%3")
                              .arg(m_config.host.toString())
                              .arg(m_config.port)
                              .arg(m_http->errorString()));
    }

    connect(&m_housekeeping, &QTimer::timeout, this, &BackendServer::housekeep);
    m_housekeeping.start(10 * 60 * 1000);

    ServerLog::log(QStringLiteral("柚柚后台已启动：http://%1:%2，数据库 %3，%4，%5")
                       .arg(m_config.host.toString())
                       .arg(m_http->port())
                       .arg(m_database->config().describe(),
                            m_config.echoesCodes() ? QStringLiteral("开发模式（验证码直接返回）")
                                                   : QStringLiteral("验证码经 SMTP 发送"),
                            m_config.chatBaseUrl.isEmpty()
                                ? QStringLiteral("离线回答")
                                : QStringLiteral("问答转发到 ") + m_config.chatBaseUrl.host()));
    ServerLog::log(m_config.hasSpeechCredentials()
                       ? QStringLiteral("语音连接转发到 %1 和 %2").arg(m_config.asrUrl.host(), m_config.ttsUrl.host())
                       : QStringLiteral("语音合成使用 espeak-ng，云端语音识别未配置"));
    if (!m_config.transcriptionUrl.isEmpty()) {
        ServerLog::log(
            QStringLiteral("语音识别使用转写接口 %1，模型 %2")
                .arg(TranscriptionUpload::endpointUrl(m_config.transcriptionUrl).toString(QUrl::RemoveUserInfo),
                     m_config.transcriptionModel));
    }
    if (m_config.smtpUrl.isEmpty() && m_config.devCodes &&
        (!m_config.listensOnLoopback() || !m_config.publicHosts.isEmpty())) {
        ServerLog::log(
            QStringLiteral("警告：--dev-codes 已开启，服务监听 %1，任何能连上的人都能直接拿到验证码登录任意邮箱")
                .arg(m_config.host.toString()));
    }
    if (m_config.testAsrTranscript) {
        ServerLog::log(QStringLiteral("测试模式：语音识别不经云端，固定返回“%1”").arg(*m_config.testAsrTranscript));
    }
    if (m_config.testTtsFailAfterSentences) {
        ServerLog::log(
            m_config.hasSpeechCredentials()
                ? QStringLiteral("测试模式：语音合成中断只对 espeak-ng 合成有效，转发的连接不受影响")
                : QStringLiteral("测试模式：语音合成连接读完 %1 句后中断").arg(*m_config.testTtsFailAfterSentences));
    }
    return R::success(Unit{});
}

Result<Unit, QString> BackendServer::reserveDescriptors()
{
    using R = Result<Unit, QString>;
    // Every connection is a descriptor, and a relayed voice socket a second
    // one upstream; the rest is the database, espeak-ng, mail and the log.
    const rlim_t perConnection = m_config.hasSpeechCredentials() ? 2 : 1;
    const rlim_t needed = rlim_t(m_config.limits.maxConnections) * perConnection + 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return R::success(Unit{});
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : qMin(needed, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        return R::failure(
            QStringLiteral("连接上限 %1 需要约 %2 个文件描述符，但系统只允许 %3：请调低 --max-connections "
                           "或提高 ulimit -n")
                .arg(m_config.limits.maxConnections)
                .arg(qulonglong(needed))
                .arg(qulonglong(limit.rlim_cur)));
    }
    return R::success(Unit{});
}

void BackendServer::housekeep()
{
    m_auth->purgeExpired();
    m_limiter->purge(86400);
    m_events->purgeOlderThan(m_config.limits.diagnosticsRetentionDays);
}

void BackendServer::plugInVoiceEndpoints()
{
    const QString asrPath = QStringLiteral("/v1/voice/asr");
    const QString ttsPath = QStringLiteral("/v1/voice/tts");
    if (m_config.hasSpeechCredentials()) {
        const auto headers = [this](const QString& resource) {
            return VoiceRelayEndpoint::serviceHeaders(m_config.speechAppKey, m_config.speechAccessKey, resource);
        };
        VoiceRelayEndpoint::Settings tts;
        tts.name = QStringLiteral("合成");
        tts.url = m_config.ttsUrl;
        tts.headers = headers(m_config.ttsResourceId);
        tts.failureFrame = [](const QString& message) {
            namespace P = VolcengineBidirectionalTTSProtocol;
            return P::response(
                P::MessageType::fullServerResponse, P::Event::connectionFailed, {},
                QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact));
        };
        m_voice->setEndpoint(ttsPath, std::make_shared<VoiceRelayEndpoint>(tts));

        VoiceRelayEndpoint::Settings asr;
        asr.name = QStringLiteral("识别");
        asr.url = m_config.asrUrl;
        asr.headers = headers(m_config.asrResourceId);
        asr.failureFrame = [](const QString& message) {
            return ASRProtocol::errorResponse(UnavailableRecognitionEndpoint::kServiceUnavailable, message);
        };
        m_voice->setEndpoint(asrPath, std::make_shared<VoiceRelayEndpoint>(asr));
    } else {
        LocalSynthesisEndpoint::Settings local;
        local.sessionsPerUser = m_config.limits.speechSessionsPerUser;
        local.socket.idleTimeoutMs = m_config.limits.voiceIdleSeconds * 1000;
        local.socket.lifetimeMs = m_config.limits.voiceLifetimeSeconds * 1000;
        local.socket.stallTimeoutMs = m_config.limits.writeTimeoutSeconds * 1000;
        // Sentences count against the same rate as /v1/tts.
        local.admitSentence = [this](const AuthUser& user) {
            return !m_limiter->hit(QStringLiteral("tts:") + user.id, SpeechService::kRequestsPerMinute, 60);
        };
        auto tts = std::make_shared<LocalSynthesisEndpoint>(*m_synthesizer, local);
        if (m_config.testTtsFailAfterSentences) tts->breakOffAfterSentences(*m_config.testTtsFailAfterSentences);
        m_voice->setEndpoint(ttsPath, tts);
        m_voice->setEndpoint(asrPath, std::make_shared<UnavailableRecognitionEndpoint>());
    }
    // An explicitly configured transcription service wins over the cloud relay.
    if (!m_config.transcriptionUrl.isEmpty()) {
        TranscriptionSession::Settings transcription;
        transcription.baseUrl = m_config.transcriptionUrl;
        transcription.apiKey = m_config.transcriptionApiKey;
        transcription.model = m_config.transcriptionModel;
        m_voice->setEndpoint(asrPath, std::make_shared<TranscriptionEndpoint>(transcription));
    }
    // Explicitly asked for by a test: wins over the cloud service.
    if (m_config.testAsrTranscript) {
        m_voice->setEndpoint(asrPath, std::make_shared<TestTranscriptEndpoint>(*m_config.testAsrTranscript));
    }
}

void BackendServer::registerHealth()
{
    m_http->route("GET", QStringLiteral("/health/live"), 0,
                  [](const HttpRequest&, const std::shared_ptr<HttpResponder>& out) {
                      out->send(HttpResponse::json(200, {{QStringLiteral("status"), QStringLiteral("live")}}));
                  });
    m_http->route("GET", QStringLiteral("/health/ready"), 0,
                  [this](const HttpRequest&, const std::shared_ptr<HttpResponder>& out) {
                      if (!m_database->isReady()) {
                          return out->send(HttpResponse::error(503, QStringLiteral("服务还没准备好，请稍后再试。")));
                      }
                      out->send(HttpResponse::json(200, {{QStringLiteral("status"), QStringLiteral("ready")}}));
                  });
}
