#pragma once

#include <string>

#include <sys/types.h>

// The user's private runtime folder, where the running Vantelo listens for a second launch and
// holds its single-instance lock. Names in a folder that another local user can write could be
// taken by that user first, so only a folder of the user's own that nobody else can enter is
// used: $XDG_RUNTIME_DIR when no one but its owner may enter it (and this program may write it),
// else "vantelo-<uid>" in the temporary folder ($TMPDIR, else /tmp), a folder of this user's own
// made 0700 on first use. Where that name is taken by something else (a link, a file, another
// user's folder), a stand-in "vantelo-<uid>-<6 random characters>" is made there instead and its
// name recorded in "runtime-folder" of the user's own 0700 cache folder ($XDG_CACHE_HOME/vantelo,
// else ~/.cache/vantelo), where the step program finds it. Plain C++ for the step program.

struct RuntimeFolder {
    std::string path; // empty when no private folder was found (or could be made)
    std::string refused; // for a stand-in: the name it stands in for
    std::string record; // for a stand-in: the file that names it
};

// The folder. `create` makes the temporary one, or its stand-in, when it is missing.
RuntimeFolder findRuntimeFolder(bool create);

// Its path, or an empty text when there is none.
std::string privateRuntimeFolder(bool create);

// Whether `path` is a folder (not a link) owned by `owner` that no one else may enter. With
// `create`, a missing folder is made 0700 first and one of the owner's own with wider access is
// narrowed to 0700; without, such a folder is refused.
bool isPrivateFolder(const std::string &path, uid_t owner, bool create);

// Whether `path` is a folder (not a link) that grants no one but its owner anything, and that
// this process may write.
bool isClosedFolder(const std::string &path);
