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

std::string privateRuntimeFolder(bool create)
{
    const uid_t me = ::getuid();
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR")) {
        std::string folder(runtime);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        // The session's folder is not this program's to change: used only as it is.
        if (isPrivateFolder(folder, me, false))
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
