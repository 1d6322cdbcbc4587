#pragma once

#include "backend/SessionHolder.h"
#include "platform/PCMOutput.h"
#include "platform/Queue.h"
#include "platform/Scheduler.h"
#include "platform/Settings.h"
#include "platform/SpeechSynthesizer.h"
#include "platform/WebSocket.h"

#include <QUrl>

#include <functional>
#include <memory>

class ChallengeVoice;

// What the task reader is built from.
struct ChallengeVoiceParts {
    explicit ChallengeVoiceParts(std::shared_ptr<const SessionHolder> sessions) : sessions(std::move(sessions)) {}

    // The signed-in session: whether the cloud voice may read, and its token.
    std::shared_ptr<const SessionHolder> sessions;
    // The backend's address; the bundle's when empty.
    std::function<QUrl()> baseURL;
    std::shared_ptr<WebSocketFactory> sockets;
    std::shared_ptr<SerialQueueFactory> queues;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<PCMOutputFactory> outputs;
    std::shared_ptr<SpeechSynthesizer> synthesizer;
    // Holds the user's voice style ("assistantVoiceStyle").
    std::shared_ptr<Settings> defaults;
};

// The task reader: the streaming cloud voice on the backend's synthesis
// relay with the chosen voice style, and the system voice behind it.
std::shared_ptr<ChallengeVoice> makeChallengeVoice(ChallengeVoiceParts parts);
