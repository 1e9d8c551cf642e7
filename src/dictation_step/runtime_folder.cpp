#include "dictation_step/runtime_folder.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool isPrivateFolder(const std::string &path, uid_t owner, bool create)
{
    if (path.empty() || path.front() != '/')
        return false;
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Opened without following a link, then checked through the open descriptor, so what is
    // checked is what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool usable = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == owner;
    if (usable && (info.st_mode & 077) != 0)
        usable = create && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return usable;
}

bool isClosedFolder(const std::string &path)
{
    if (path.empty() || path.front() != '/')
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool closed = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) == 0;
    ::close(fd);
    return closed && ::access(path.c_str(), W_OK | X_OK) == 0;
}

namespace {

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string temporaryFolder()
{
    const char *value = std::getenv("TMPDIR");
    const std::string folder = withoutTrailingSlashes(value ? value : "");
    return folder.empty() || folder.front() != '/' ? std::string("/tmp") : folder;
}

// "$XDG_CACHE_HOME/vantelo", else "$HOME/.cache/vantelo": where the name of a stand-in folder is
// kept. Empty when neither variable names an absolute folder.
std::string cacheFolder()
{
    std::string base;
    if (const char *cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        base = withoutTrailingSlashes(cache);
    else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        base = withoutTrailingSlashes(home) + "/.cache";
    else
        return {};
    return base + "/vantelo";
}

constexpr const char *recordName = "/runtime-folder";

// The stand-in folder named in the record, when the record and the folder are this user's own
// and no one else may enter either.
std::string recordedFolder(const std::string &cache, uid_t me)
{
    if (cache.empty() || !isPrivateFolder(cache, me, false))
        return {};
    const int fd = ::open((cache + recordName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    char text[4096];
    ssize_t length = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == me)
        length = ::read(fd, text, sizeof text);
    ::close(fd);
    if (length <= 0 || std::size_t(length) == sizeof text)
        return {};
    std::string folder(text, std::size_t(length));
    while (!folder.empty() && folder.back() == '\n')
        folder.pop_back();
    return isPrivateFolder(folder, me, false) ? folder : std::string();
}

// Makes the cache folder (and its parent, private as the XDG folders are) when missing.
bool ensureCacheFolder(const std::string &cache, uid_t me)
{
    if (cache.empty())
        return false;
    ::mkdir(cache.substr(0, cache.rfind('/')).c_str(), 0700);
    return isPrivateFolder(cache, me, true);
}

// Held while a stand-in is looked for and made, so that starts at the same moment agree on one.
int lockCache(const std::string &cache)
{
    const int fd = ::open((cache + recordName + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Makes a folder of a name no one can guess in the temporary folder and records it in the user's
// cache folder, where the step program finds it. Empty when either cannot be done.
std::string makeStandIn(const std::string &temporary, const std::string &cache, uid_t me)
{
    std::string name = temporary + "/vantelo-" + std::to_string(me) + "-XXXXXX";
    if (!::mkdtemp(name.data()))
        return {};
    // Written beside the record and renamed over it, so a reader finds the old name or the new.
    std::string partial = cache + recordName + ".XXXXXX";
    const int fd = ::mkstemp(partial.data());
    bool recorded = fd >= 0;
    if (recorded) {
        const std::string line = name + "\n";
        recorded = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
        recorded = ::close(fd) == 0 && recorded;
        recorded = recorded && ::rename(partial.c_str(), (cache + recordName).c_str()) == 0;
        if (!recorded)
            ::unlink(partial.c_str());
    }
    if (!recorded) {
        ::rmdir(name.c_str());
        return {};
    }
    return name;
}

} // namespace

RuntimeFolder findRuntimeFolder(bool create)
{
    const uid_t me = ::getuid();
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR")) {
        const std::string folder = withoutTrailingSlashes(runtime);
        // The session's folder, named by the session itself, is not this program's to change:
        // used as it is when no one but its owner may enter it. Its owner need not read as this
        // user: a program in a user namespace (a compositor run that way) sees the session's
        // folder as owned by nobody, yet may use it as the session's user does.
        if (isClosedFolder(folder))
            return {folder, {}, {}};
    }
    const std::string temporary = temporaryFolder();
    const std::string fixed = temporary + "/vantelo-" + std::to_string(me);
    if (isPrivateFolder(fixed, me, false))
        return {fixed, {}, {}};
    // The name everyone can work out may have been taken by another user first: a stand-in made
    // for that reason is used for as long as it lasts, by the app and the step program alike.
    const std::string cache = cacheFolder();
    if (std::string recorded = recordedFolder(cache, me); !recorded.empty())
        return {recorded, fixed, cache + recordName};
    if (!create)
        return {};
    if (isPrivateFolder(fixed, me, true))
        return {fixed, {}, {}};
    if (!ensureCacheFolder(cache, me))
        return {};
    const int lock = lockCache(cache);
    if (lock < 0)
        return {};
    std::string standIn = recordedFolder(cache, me);
    if (standIn.empty())
        standIn = makeStandIn(temporary, cache, me);
    ::close(lock);
    if (standIn.empty())
        return {};
    return {standIn, fixed, cache + recordName};
}

std::string privateRuntimeFolder(bool create)
{
    return findRuntimeFolder(create).path;
}
