#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

// espeak-ng itself. The library keeps its whole state in globals (one
// instance per process, not thread-safe), so a process has exactly one
// engine: a speech worker process calls it from its one thread.
namespace EspeakEngine {

enum class Failure : int32_t {
    none = 0,
    cannotStart = 1,
    noChineseVoice = 2,
    synthesisFailed = 3,
    silent = 4,
    workerLost = 5,
};
QString describe(Failure failure);

// Starts the library once; its sample rate, 0 when it cannot start.
int initialize();

// Receives the samples of one synthesis; false stops it.
using Sink = std::function<bool(const int16_t* samples, int count)>;

// Speaks `utf8` with the espeak-ng voice `voice` (falling back to "cmn").
// The voice is set only when it differs from the last one: setting it reads
// the voice files, which costs as much as a short sentence.
Failure render(const std::string& voice, const std::string& utf8, const Sink& sink);

} // namespace EspeakEngine
