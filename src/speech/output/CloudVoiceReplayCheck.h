#pragma once

#include <QString>

#include <optional>

// A self-contained run of the cloud voice client against a scripted service:
// three sentences are handed over, the first one's audio arrives (twice),
// then the session fails. The client must hand back exactly the second and
// third sentence, once, with a single error, so that the system voice never
// repeats what the user already heard. No network, no audio, no clock.
namespace CloudVoiceReplayCheck {

// Nothing when the client behaves, else what went wrong (Chinese).
std::optional<QString> run();

} // namespace CloudVoiceReplayCheck
