#include "challenge/ChallengeVoiceParts.h"

#include "challenge/ChallengeVoice.h"
#include "challenge/StoredSessionPresence.h"
#include "challenge/StreamingChallengeCloudVoice.h"
#include "challenge/SynthesizerChallengeSystemVoice.h"
#include "speech/output/AssistantVoiceStyle.h"
#include "speech/output/StreamingPCMPlayer.h"
#include "speech/output/VolcengineBidirectionalTTSClient.h"
#include "speech/recognition/VoiceEndpointFactory.h"

std::shared_ptr<ChallengeVoice> makeChallengeVoice(ChallengeVoiceParts parts)
{
    const std::shared_ptr<const SessionHolder> sessions = parts.sessions;
    // Token and address are read when a session starts, so signing in or out
    // takes effect with the next text.
    const VoiceEndpointFactory endpoints(
        [sessions]() -> std::optional<QString> {
            const auto session = sessions->current();
            return session ? std::optional(session->token) : std::nullopt;
        },
        parts.baseURL);
    auto client = VolcengineBidirectionalTTSClient::create(
        [endpoints]() -> std::optional<TTSEndpoint> {
            const auto endpoint = endpoints.tts();
            if (!endpoint) return std::nullopt;
            return TTSEndpoint{endpoint->url, endpoint->httpHeaders()};
        },
        parts.sockets, *parts.queues, parts.scheduler, parts.mainQueue);
    auto player = std::make_unique<StreamingPCMPlayer>(*parts.outputs, parts.mainQueue);
    return std::make_shared<ChallengeVoice>(
        std::make_shared<StoredSessionPresence>(sessions),
        std::make_shared<StreamingChallengeCloudVoice>(std::move(client), std::move(player)),
        std::make_shared<SynthesizerChallengeSystemVoice>(std::move(parts.synthesizer)),
        [defaults = std::move(parts.defaults)] { return AssistantVoiceStyles::sessionSpeaker(*defaults); });
}
