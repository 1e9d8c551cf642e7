/*
 * Sends key events as blocking D-Bus calls to mutter's remote-desktop service. start() creates a
 * session, starts it and keeps its object path; key() opens the session on first use, and tap() is
 * built on key(). Failed replies leave their text in m_error. The destructor stops an open session
 * before it drops the private bus connection.
 */
#include "support/desktop/mutter_remote_keyboard.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUuid>

namespace {

const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

} // namespace

// A connection of its own: mutter ties the session to the caller's bus name.
MutterRemoteKeyboard::MutterRemoteKeyboard()
    : m_bus(QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, QStringLiteral("mutter-remote-keyboard-%1").arg(QUuid::createUuid().toString())))
{
}

MutterRemoteKeyboard::~MutterRemoteKeyboard()
{
    if (!m_session.isEmpty())
        m_bus.call(QDBusMessage::createMethodCall(service, m_session, sessionInterface, QStringLiteral("Stop")),
                   QDBus::Block, 3000);
    QDBusConnection::disconnectFromBus(m_bus.name());
}

bool MutterRemoteKeyboard::start()
{
    if (!m_session.isEmpty())
        return true;
    const QDBusMessage created
        = m_bus.call(QDBusMessage::createMethodCall(service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), service,
                                                    QStringLiteral("CreateSession")),
                     QDBus::Block, 10000);
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
        m_error = created.errorMessage();
        return false;
    }
    const QString path = created.arguments().constFirst().value<QDBusObjectPath>().path();
    const QDBusMessage started = m_bus.call(
        QDBusMessage::createMethodCall(service, path, sessionInterface, QStringLiteral("Start")), QDBus::Block, 10000);
    if (started.type() != QDBusMessage::ReplyMessage) {
        m_error = started.errorMessage();
        return false;
    }
    // Kept only once Start has succeeded: after a failure the path stays empty, so the next call
    // tries again and the destructor has no session to stop.
    m_session = path;
    return true;
}

bool MutterRemoteKeyboard::key(int keysym, bool pressed)
{
    if (!start())
        return false;
    QDBusMessage call
        = QDBusMessage::createMethodCall(service, m_session, sessionInterface, QStringLiteral("NotifyKeyboardKeysym"));
    // Qt marshals int as a signed and uint as an unsigned D-Bus integer; the method takes the
    // keysym unsigned.
    call.setArguments({uint(keysym), pressed});
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = reply.errorMessage();
        return false;
    }
    return true;
}

bool MutterRemoteKeyboard::tap(int keysym)
{
    // A failed press ends the tap without sending the release.
    return key(keysym, true) && key(keysym, false);
}
