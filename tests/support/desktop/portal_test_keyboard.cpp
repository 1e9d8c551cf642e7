/*
 * Types on the desktop's keyboard through a RemoteDesktop portal session on a bus connection of
 * its own. start() makes three requests in a fixed order, since the session handle from the first
 * is an argument of the next two. request() makes each asynchronous portal answer look like a
 * plain call, while key() calls the portal directly and needs the session that start() stored.
 */
#include "support/desktop/portal_test_keyboard.h"

#include "platform/desktop_portal.h"

#include <QDBusObjectPath>
#include <QEventLoop>
#include <QUuid>

PortalTestKeyboard::PortalTestKeyboard()
    : m_name(QStringLiteral("portal-test-keyboard-") + QUuid::createUuid().toString(QUuid::Id128))
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name))
{
}

PortalTestKeyboard::~PortalTestKeyboard()
{
    QDBusConnection::disconnectFromBus(m_name);
}

bool PortalTestKeyboard::request(const QString &method, QVariantList arguments, QVariantMap options,
                                 QVariantMap *results)
{
    QEventLoop loop;
    // Any value but 0 counts as failure, so a loop that ends without an answer is not taken for
    // success.
    uint code = 2;
    DesktopPortal::request(
        m_bus, DesktopPortal::remoteDesktopInterface, method, std::move(arguments), std::move(options),
        [&](uint answer, const QVariantMap &values) {
            code = answer;
            if (results)
                *results = values;
            loop.quit();
        },
        &loop, 20000);
    // Blocks until the callback quits the loop, which keeps the locals it captured by reference
    // alive.
    loop.exec();
    if (code != 0)
        m_error = QStringLiteral("%1 answered %2").arg(method).arg(code);
    return code == 0;
}

bool PortalTestKeyboard::start()
{
    if (!m_bus.isConnected()) {
        m_error = QStringLiteral("no session bus");
        return false;
    }
    QVariantMap results;
    if (!request(QStringLiteral("CreateSession"), {},
                 {{QStringLiteral("session_handle_token"), QStringLiteral("test_keys")}}, &results))
        return false;
    m_session = results.value(QStringLiteral("session_handle")).toString();
    // The handle arrives as a string, but the calls that follow take it as a D-Bus object path.
    const QVariant session = QVariant::fromValue(QDBusObjectPath(m_session));
    if (!request(QStringLiteral("SelectDevices"), {session}, {{QStringLiteral("types"), 1u}}, nullptr))
        return false;
    if (!request(QStringLiteral("Start"), {session, QString()}, {}, &results))
        return false;
    // The same bit as in the types asked for above: Start can succeed without granting the
    // keyboard.
    if (!(results.value(QStringLiteral("devices")).toUInt() & 1u)) {
        m_error = QStringLiteral("no keyboard granted");
        return false;
    }
    return true;
}

bool PortalTestKeyboard::key(int keyCode, bool pressed)
{
    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                                       DesktopPortal::remoteDesktopInterface,
                                                       QStringLiteral("NotifyKeyboardKeycode"));
    // The state goes out as an unsigned integer, 1 for a press and 0 for a release.
    call.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), keyCode, uint(pressed ? 1 : 0)});
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        m_error = reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}
