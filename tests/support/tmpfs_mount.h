#pragma once

#include <QString>
#include <QTemporaryDir>

// A small file system of its own for one test: a tmpfs of the given size mounted on a temporary
// folder, in a mount namespace private to this process (nothing outside it sees the mount). It
// can be filled to the last byte, so that writes fail as they do on a full disk. Needs root (or
// CAP_SYS_ADMIN, or a user namespace of its own); elsewhere it is not mounted and the test skips.
class TmpfsMount {
public:
    // For main(), before any thread is started: moves the process into a mount namespace of its
    // own. Answers whether it could.
    static bool enterOwnNamespace();

    explicit TmpfsMount(qint64 bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool isMounted() const { return m_mounted; }
    // Why it is not mounted.
    QString error() const { return m_error; }
    QString path() const { return m_folder.path(); }

    // Writes a file that takes every free byte left; `room` gives them back.
    bool fill();
    void room();

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    QString m_error;
};
