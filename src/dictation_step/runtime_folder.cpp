#include "dictation_step/runtime_folder.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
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

std::string privateRuntimeFolder(bool create)
{
    const uid_t me = ::getuid();
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR")) {
        std::string folder(runtime);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        // The session's folder, named by the session itself, is not this program's to change:
        // used as it is when no one but its owner may enter it. Its owner need not read as this
        // user: a program in a user namespace (a compositor run that way) sees the session's
        // folder as owned by nobody, yet may use it as the session's user does.
        if (isClosedFolder(folder))
            return folder;
    }
    std::string temporary;
    if (const char *value = std::getenv("TMPDIR"))
        temporary = value;
    while (temporary.size() > 1 && temporary.back() == '/')
        temporary.pop_back();
    if (temporary.empty() || temporary.front() != '/')
        temporary = "/tmp";
    const std::string folder = temporary + "/vantelo-" + std::to_string(me);
    return isPrivateFolder(folder, me, create) ? folder : std::string();
}
