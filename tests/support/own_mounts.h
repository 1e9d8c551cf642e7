#pragma once

#include <QString>

#include <optional>

// A mount namespace of the test program's own, for tests of a disk that fills up: what the
// program mounts there is seen by it alone and goes away with it, and nothing of the machine's
// own mounts changes. As root the program only leaves the machine's mount namespace; otherwise it
// becomes root of a user namespace of its own first, where that is allowed.
namespace OwnMounts {

// Moves this process into a mount namespace of its own. Call first thing in main(), before any
// thread starts (the threads that exist then stay behind). The reason when that is not possible.
std::optional<QString> enter();

// Mounts an empty tmpfs of `bytes` (whole pages) on `folder`, which must exist; only after enter()
// succeeded. The reason when it could not be mounted.
std::optional<QString> mountSmallDisk(const QString &folder, qint64 bytes);
// Takes away what was mounted on `folder`, with what it holds.
void unmount(const QString &folder);

} // namespace OwnMounts
