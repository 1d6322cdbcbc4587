#pragma once

#include <memory>

class ChallengeVoice;
class SessionHolder;
class Settings;
class SpeechSynthesizer;

// The task reader on the real platform: the backend's synthesis relay over
// QWebSocket, the PulseAudio output, espeak-ng and the session of this run.
namespace ChallengeVoiceSetup {

// Made on the main thread. Without `defaults` the user's own are read;
// without `synthesizer` an espeak-ng voice of its own is made.
std::shared_ptr<ChallengeVoice> makeDefault(std::shared_ptr<const SessionHolder> sessions,
                                            std::shared_ptr<Settings> defaults = nullptr,
                                            std::shared_ptr<SpeechSynthesizer> synthesizer = nullptr);

} // namespace ChallengeVoiceSetup
