#include "dictation_step/dictation_step_client.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool isDirectory(const std::string &path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string dictationStepSocketPath()
{
    // No other user can put a socket of that name in the private runtime folder first.
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (isDirectory(runtime))
        return runtime + "/app.vantelo.reopen";
    std::string temporary = environment("TMPDIR");
    while (temporary.size() > 1 && temporary.back() == '/')
        temporary.pop_back();
    if (temporary.empty())
        temporary = "/tmp";
    const std::string user = environment("USER");
    return temporary + "/app.vantelo.reopen-" + (user.empty() ? std::string("user") : user);
}

bool sendToRunningInstance(std::string_view line)
{
    const std::string path = dictationStepSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A hung instance must not hold the compositor's binding for long.
    const timeval timeout{0, 500000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    std::size_t written = 0;
    while (sent && written < line.size()) {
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
    for (char &c : lower)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (lower != "press" && lower != "release" && lower != "toggle")
        return {};
    return "dictation " + lower + "\n";
}

int runDictationStep(int argc, char *argv[], int wordIndex, const char *command)
{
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
