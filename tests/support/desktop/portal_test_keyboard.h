#pragma once

#include <QDBusConnection>
#include <QString>

// Real key presses in a desktop session that lets no client type (KDE Plasma on Wayland): a
// RemoteDesktop portal session of its own, on its own bus connection, whose key events the
// compositor treats as the keyboard's, global shortcuts included. Each event is sent once the
// portal has taken the one before.
class PortalTestKeyboard {
public:
    PortalTestKeyboard();
    ~PortalTestKeyboard();

    // Opens the session; false (with why in error()) when the portal refuses or is absent.
    bool start();
    // A key by its Linux input event code (KEY_F9 is 67).
    bool key(int keyCode, bool pressed);
    QString error() const { return m_error; }

private:
    bool request(const QString &method, QVariantList arguments, QVariantMap options, QVariantMap *results);

    QString m_name;
    QDBusConnection m_bus;
    QString m_session;
    QString m_error;
};
