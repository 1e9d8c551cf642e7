#pragma once

#include <QDBusConnection>
#include <QString>

// Key events sent through GNOME Shell's own remote-desktop service (org.gnome.Mutter.RemoteDesktop),
// which asks nobody: for tests inside scripts/gnome-session. The session lives as long as this
// object (mutter ends it when its caller leaves the bus).
class MutterRemoteKeyboard {
public:
    MutterRemoteKeyboard();
    ~MutterRemoteKeyboard();
    MutterRemoteKeyboard(const MutterRemoteKeyboard &) = delete;
    MutterRemoteKeyboard &operator=(const MutterRemoteKeyboard &) = delete;

    // Opens and starts the session; false (with `error()`) when mutter refuses.
    bool start();
    bool key(int keysym, bool pressed);
    // Press and release.
    bool tap(int keysym);
    QString error() const { return m_error; }

private:
    QDBusConnection m_bus;
    QString m_session;
    QString m_error;
};
