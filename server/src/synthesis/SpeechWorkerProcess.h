#pragma once

#include "synthesis/EspeakEngine.h"

#include <sys/types.h>

#include <string>

// One espeak-ng in a child process of its own. espeak-ng cannot run twice in
// one process (its state is global), so one child per core is how several
// sentences are synthesized at once. The child is forked, not executed: it
// is the server's own code, it touches nothing of the parent but its end of
// a socket pair, and it ends when that closes (or the parent dies).
//
// Used from one thread at a time. Over the socket, native byte order:
//   parent: uint32 voice bytes, uint32 text bytes, the voice, the text (UTF-8)
//   child:  int32 sample rate once at start (0: no engine), then per text
//           records of int32 n: n > 0 followed by n samples; n <= 0 ends the
//           text, -n being its EspeakEngine::Failure.
class SpeechWorkerProcess {
public:
    SpeechWorkerProcess() = default;
    ~SpeechWorkerProcess();
    SpeechWorkerProcess(const SpeechWorkerProcess&) = delete;
    SpeechWorkerProcess& operator=(const SpeechWorkerProcess&) = delete;

    // Forks the child and waits for its engine; false when either fails.
    bool start();
    bool isRunning() const { return m_socket >= 0; }
    // The rate of what render() delivers.
    int sampleRate() const { return m_sampleRate; }

    // Speaks `utf8` in the child; `sink` gets the samples as they come. Once
    // it returns false the rest of the text is read and dropped. A child that
    // dies is reported as workerLost and started again on the next call.
    EspeakEngine::Failure render(const std::string& voice, const std::string& utf8, const EspeakEngine::Sink& sink);

private:
    void stop();

    pid_t m_pid = -1;
    int m_socket = -1;
    int m_sampleRate = 0;
};
