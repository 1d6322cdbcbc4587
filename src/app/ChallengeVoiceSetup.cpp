#include "app/ChallengeVoiceSetup.h"

#include "challenge/ChallengeVoice.h"
#include "challenge/ChallengeVoiceParts.h"
#include "platform/linux/EspeakSpeechSynthesizer.h"
#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtPCMOutput.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSerialQueue.h"
#include "platform/linux/QtSettings.h"
#include "platform/linux/QtWebSocket.h"

namespace ChallengeVoiceSetup {

std::shared_ptr<ChallengeVoice> makeDefault(std::shared_ptr<const SessionHolder> sessions,
                                            std::shared_ptr<Settings> defaults,
                                            std::shared_ptr<SpeechSynthesizer> synthesizer)
{
    ChallengeVoiceParts parts(std::move(sessions));
    parts.sockets = std::make_shared<QtWebSocketFactory>();
    parts.queues = std::make_shared<QtSerialQueueFactory>();
    parts.scheduler = std::make_shared<QtScheduler>();
    parts.mainQueue = std::make_shared<QtMainQueue>();
    parts.outputs = std::make_shared<QtPCMOutputFactory>();
    parts.synthesizer = synthesizer ? std::move(synthesizer)
                                    : EspeakSpeechSynthesizer::create(parts.mainQueue, *parts.queues, parts.outputs);
    parts.defaults = defaults ? std::move(defaults) : std::make_shared<QtSettings>();
    return makeChallengeVoice(std::move(parts));
}

} // namespace ChallengeVoiceSetup
