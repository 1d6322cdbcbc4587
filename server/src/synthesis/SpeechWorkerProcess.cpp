#include "synthesis/SpeechWorkerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <vector>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool sendAll(int fd, const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(fd, at, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        at += sent;
        size -= size_t(sent);
    }
    return true;
}

bool receiveAll(int fd, void* data, size_t size)
{
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::recv(fd, at, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= size_t(got);
    }
    return true;
}

// The child: texts in, samples out, until the parent closes its end.
[[noreturn]] void serve(int fd)
{
    const int32_t rate = EspeakEngine::initialize();
    if (!sendAll(fd, &rate, sizeof rate) || rate <= 0) ::_exit(rate > 0 ? 0 : 1);
    constexpr uint32_t kMostBytes = 1 << 20;
    std::string voice, text;
    while (true) {
        uint32_t sizes[2];
        if (!receiveAll(fd, sizes, sizeof sizes) || sizes[0] > kMostBytes || sizes[1] > kMostBytes) ::_exit(0);
        voice.resize(sizes[0]);
        text.resize(sizes[1]);
        if (!receiveAll(fd, voice.data(), voice.size()) || !receiveAll(fd, text.data(), text.size())) ::_exit(0);
        bool parentGone = false;
        const auto failure = EspeakEngine::render(voice, text, [&](const int16_t* samples, int count) {
            const int32_t n = count;
            parentGone = !sendAll(fd, &n, sizeof n) || !sendAll(fd, samples, size_t(count) * sizeof(int16_t));
            return !parentGone;
        });
        const int32_t end = -int32_t(failure);
        if (parentGone || !sendAll(fd, &end, sizeof end)) ::_exit(0);
    }
}

} // namespace

SpeechWorkerProcess::~SpeechWorkerProcess()
{
    stop();
}

void SpeechWorkerProcess::stop()
{
    if (m_socket >= 0) ::close(m_socket); // the child reads the end and leaves
    m_socket = -1;
    m_sampleRate = 0;
    if (m_pid > 0) {
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}

bool SpeechWorkerProcess::start()
{
    stop();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls until the descriptors are sorted out;
        // the child keeps standard error (the parent logs what it says).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        if (::dup2(pair[1], 3) < 0) ::_exit(1);
        ::close_range(4, ~0U, 0);
        serve(3);
    }
    ::close(pair[1]);
    m_pid = pid;
    m_socket = pair[0];
    int32_t rate = 0;
    if (!receiveAll(m_socket, &rate, sizeof rate) || rate <= 0) {
        stop();
        return false;
    }
    m_sampleRate = rate;
    return true;
}

EspeakEngine::Failure SpeechWorkerProcess::render(const std::string& voice, const std::string& utf8,
                                                  const EspeakEngine::Sink& sink)
{
    using EspeakEngine::Failure;
    if (!isRunning() && !start()) return Failure::cannotStart;
    const uint32_t sizes[2] = {uint32_t(voice.size()), uint32_t(utf8.size())};
    if (!sendAll(m_socket, sizes, sizeof sizes) || !sendAll(m_socket, voice.data(), voice.size()) ||
        !sendAll(m_socket, utf8.data(), utf8.size())) {
        stop();
        return Failure::workerLost;
    }
    std::vector<int16_t> samples;
    bool wanted = true;
    while (true) {
        int32_t n = 0;
        if (!receiveAll(m_socket, &n, sizeof n)) break;
        if (n <= 0) return -n <= int32_t(Failure::workerLost) ? Failure(-n) : Failure::synthesisFailed;
        if (n > (1 << 20)) break; // not what a child of ours says
        samples.resize(size_t(n));
        if (!receiveAll(m_socket, samples.data(), samples.size() * sizeof(int16_t))) break;
        if (wanted) wanted = sink(samples.data(), n);
    }
    stop();
    return Failure::workerLost;
}
