#include "app/AskCommand.h"

#include "app/ApplicationAssembly.h"
#include "app/RunMode.h"
#include "assistant/AssistantQuestion.h"
#include "backend/BackendClient.h"
#include "backend/SessionStore.h"
#include "core/AppLog.h"
#include "knowledge/MacHardwareInfo.h"
#include "knowledge/MacShortcutKnowledgeBase.h"
#include "platform/linux/FprintdFingerprintProbe.h"
#include "platform/linux/QtHttpTransport.h"
#include "platform/linux/QtMainQueue.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <cstdio>

namespace AskCommand {

namespace {

void write(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int run(const QStringList& arguments)
{
    // This runs beside the program, perhaps while it answers: its log and the
    // terminal's error channel are not the place for our diagnostics.
    AppLog::setFileEnabled(false);
    AppLog::setMirrorToStandardError(false);

    const QString question = RunModes::valueAfter(arguments, QStringLiteral("--ask")).value_or(QString()).trimmed();
    if (question.isEmpty()) {
        write(stderr, QStringLiteral("请在 --ask 后面写上问题，例如：voxbee --ask \"怎么截图\"\n"));
        return usageError;
    }

    ApplicationAssembly::installSecretStore();
    const auto session = SessionStore::shared().current();
    if (!session) {
        write(stderr, QStringLiteral("还没有登录：请先打开柚柚，在登录窗口登录后再提问。\n"));
        return notSignedIn;
    }

    const MacShortcutKnowledgeBase knowledge;
    const MacHardwareInfo machine = MacHardwareInfo::load(FprintdFingerprintProbe());
    // No window was in front of ours; the window's turn starts from the same default.
    const AssistantQuestion composed = AssistantQuestion::compose(
        knowledge, {QSysInfo::prettyProductName(), machine.summary(), QStringLiteral("Finder")}, {}, question);

    auto client = std::make_shared<BackendClient>(QtHttpTransport::create(), std::make_shared<QtMainQueue>());
    int status = failed;
    bool printedAnything = false;
    client->chatStream(
        session->token, composed.messages,
        [&](const QString& piece) {
            printedAnything = printedAnything || !piece.isEmpty();
            write(stdout, piece);
        },
        [&](Result<QString, BackendError> result) {
            if (result.ok()) {
                // An answer that came only with the end of the stream.
                if (!printedAnything) write(stdout, result.value());
                write(stdout, QStringLiteral("\n"));
                status = result.value().trimmed().isEmpty() ? failed : answered;
                if (status == failed) write(stderr, QStringLiteral("后台没有给出回答，请稍后再试。\n"));
            } else {
                if (printedAnything) write(stdout, QStringLiteral("\n"));
                write(stderr, result.error().userMessage(BackendOperation::chat) + QLatin1Char('\n'));
            }
            QCoreApplication::exit(status);
        });
    return QCoreApplication::exec();
}

} // namespace AskCommand
