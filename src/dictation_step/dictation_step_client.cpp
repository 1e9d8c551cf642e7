/*
 * Hands one dictation command to the running instance over a local stream socket and reports the
 * outcome as an exit code. The word is checked and turned into a line before any connection is
 * tried, and no reply is read.
 */
#include "dictation_step/dictation_step_client.h"

#include "dictation_step/runtime_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

std::string dictationStepSocketPath()
{
    // The client never makes the folder: where there is none, nobody listens.
    const std::string folder = privateRuntimeFolder(false);
    return folder.empty() ? std::string() : folder + "/app.vantelo.reopen";
}

bool sendToRunningInstance(std::string_view line)
{
    const std::string path = dictationStepSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its closing zero, which the copy below includes; an empty path
    // means there was no runtime folder.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A hung instance must not hold the compositor's binding for long.
    const timeval timeout{0, 500000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // On Linux the send timeout also limits how long connect may wait.
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    std::size_t written = 0;
    while (sent && written < line.size()) {
        // A send may take only part of the line, so the loop continues from there. MSG_NOSIGNAL
        // turns a closed peer into an error instead of a fatal SIGPIPE.
        const ssize_t n = ::send(fd, line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        sent = n > 0;
        if (sent)
            written += std::size_t(n);
    }
    ::close(fd);
    return sent;
}

std::string dictationStepLine(std::string_view word)
{
    std::string lower(word);
    // Only ASCII letters are lowered, independent of locale: "Toggle" gives "dictation toggle" and
    // a newline, an unknown word an empty string.
    for (char &c : lower)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (lower != "press" && lower != "release" && lower != "toggle")
        return {};
    return "dictation " + lower + "\n";
}

int runDictationStep(int argc, char *argv[], int wordIndex, const char *command)
{
    // The word must be the last argument; a missing or extra one counts as wrong usage.
    const std::string line = argc == wordIndex + 1 ? dictationStepLine(argv[wordIndex]) : std::string();
    if (line.empty()) {
        std::fprintf(stderr, "Usage: %s press|release|toggle\n", command);
        return 2;
    }
    if (!sendToRunningInstance(line)) {
        std::fputs("Vantelo is not running; start it first.\n", stderr);
        return 1;
    }
    return 0;
}
