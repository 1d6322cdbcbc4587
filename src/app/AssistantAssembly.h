#pragma once

#include "assistant/AssistantController.h"

#include <memory>

class DiagnosticsRecorder;
class FrontmostApplication;

// Builds the assistant as the running program uses it: Qt queues and timers,
// the user's settings and secret store, the HTTP and WebSocket transports,
// the microphone and PulseAudio output, both recognisers, espeak-ng, the
// knowledge file, this machine's information and the three windows. Main
// thread, after QApplication exists.
namespace AssistantAssembly {

// What the application shell owns or builds itself and hands in.
struct Inputs {
    // The program's recorder (ClientDiagnostics::shared() in the app).
    std::shared_ptr<DiagnosticsRecorder> diagnostics;
    std::shared_ptr<FrontmostApplication> frontmostApplication; // may be empty: "Finder" stays
    QString hotKeyLabel;                                        // the saved global hot key's text
    std::shared_ptr<SessionHolder> sessions;                    // the session of this run
};

std::shared_ptr<AssistantController> makeDefault(Inputs inputs);

// The cloud voice client of the signed-in user on real sockets; also used by
// the practice voice.
std::shared_ptr<VolcengineBidirectionalTTSClient> makeVoiceClient(std::shared_ptr<const SessionHolder> sessions,
                                                                  std::shared_ptr<Scheduler> scheduler,
                                                                  std::shared_ptr<MainQueue> mainQueue,
                                                                  SerialQueueFactory& queues);

} // namespace AssistantAssembly
