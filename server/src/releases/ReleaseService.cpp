#include "releases/ReleaseService.h"

#include "service/ServerLog.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 kPiece = 256 * 1024;

// Sends a file piece by piece, only as fast as the client takes it, so a
// large archive never sits in memory.
class FileSender : public std::enable_shared_from_this<FileSender> {
public:
    FileSender(std::shared_ptr<HttpResponder> responder, const QString& path)
        : m_responder(std::move(responder)), m_file(path)
    {
    }

    bool start(const QString& name)
    {
        if (!m_file.open(QIODevice::ReadOnly)) return false;
        QByteArray safeName = name.toUtf8();
        safeName.replace('"', "");
        m_responder->beginStream(200, {{"Content-Type", "application/octet-stream"},
                                       {"Content-Length", QByteArray::number(m_file.size())},
                                       {"Content-Disposition", "attachment; filename=\"" + safeName + "\""},
                                       {"Cache-Control", "no-cache"}});
        if (!m_responder->isConnected()) return true; // a HEAD request ends with the head
        std::weak_ptr<FileSender> weak = shared_from_this();
        auto keep = shared_from_this();
        m_responder->onDrained = [keep] { keep->pump(); };
        m_responder->onDisconnected = [weak] {
            if (auto self = weak.lock()) self->m_responder->onDrained = nullptr; // ends the cycle
        };
        pump();
        return true;
    }

private:
    void pump()
    {
        while (m_responder->isConnected() && m_responder->bytesPending() < 2 * kPiece) {
            const QByteArray piece = m_file.read(kPiece);
            if (piece.isEmpty()) {
                auto keep = shared_from_this();
                m_responder->onDrained = nullptr;
                m_responder->finish();
                return;
            }
            m_responder->write(piece);
        }
    }

    std::shared_ptr<HttpResponder> m_responder;
    QFile m_file;
};

} // namespace

void ReleaseService::registerRoutes(HttpServer& server)
{
    server.route("GET", QStringLiteral("/v1/app/latest"), 0,
                 [this](const HttpRequest&, const std::shared_ptr<HttpResponder>& responder) {
                     const auto latest = m_catalog.latest();
                     if (latest) {
                         HttpResponse response = HttpResponse::json(200, latest.value());
                         response.addHeader("Cache-Control", "no-cache");
                         return responder->send(response);
                     }
                     switch (latest.error()) {
                     case ReleaseCatalog::Problem::noRelease:
                         return responder->send(HttpResponse::error(404, QStringLiteral("暂时没有可用的更新。")));
                     case ReleaseCatalog::Problem::invalidRecord:
                         ServerLog::log(QStringLiteral("更新：发布记录 latest.json 不完整或找不到更新包"));
                         break;
                     case ReleaseCatalog::Problem::archiveMismatch:
                         ServerLog::log(QStringLiteral("更新：发布记录与更新包的大小或校验值不一致"));
                         break;
                     }
                     responder->send(HttpResponse::error(503, QStringLiteral("更新信息暂时不可用。")));
                 });
    server.routePrefix("GET", QString::fromLatin1(ReleaseCatalog::kDownloadPrefix), 0,
                       [this](const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder) {
                           const QString name = request.path.mid(int(qstrlen(ReleaseCatalog::kDownloadPrefix)));
                           const auto path = m_catalog.archivePath(name);
                           if (!path) {
                               return responder->send(HttpResponse::error(404, QStringLiteral("没有这个更新包。")));
                           }
                           auto sender = std::make_shared<FileSender>(responder, *path);
                           if (!sender->start(name)) responder->send(HttpResponse::error(503));
                       });
}
