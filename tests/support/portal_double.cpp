/*
 * Plays the desktop portal on a bus: a virtual object receives the calls, records them and answers
 * from public fields that a test sets beforehand. Most portal methods are answered in two steps,
 * first a reply naming a request object, then a Response signal on that object from a timer. Key
 * events, the version property, methods listed as failing and Close get a single direct reply
 * instead. Closing a request before its timer fires suppresses its Response.
 */
#include "support/portal_double.h"

#include "platform/desktop_portal.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

#include <algorithm>

// Writes id and properties as one D-Bus structure. The reading operator takes them in the same
// order, so a change to one needs the same change in the other.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalDouble::Shortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalDouble::Shortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalDouble::PortalDouble(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    // Without these registrations Qt D-Bus could not marshal the shortcut list that goes into a
    // results map as a variant.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<Shortcuts>();
}

bool PortalDouble::serve()
{
    // The object is registered before the name is taken, so a client that sees the name already
    // finds something behind it. SubPath also routes calls on the request paths below it to
    // handleMessage(), which Close depends on.
    return m_bus.registerVirtualObject(DesktopPortal::path, this, QDBusConnection::SubPath)
        && m_bus.registerService(DesktopPortal::service);
}

QStringList PortalDouble::methods() const
{
    QStringList names;
    for (const Call &call : calls)
        names << call.method;
    return names;
}

bool PortalDouble::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString method = message.member();
    if (message.interface() == DesktopPortal::requestInterface && method == QLatin1String("Close")) {
        closedRequests << message.path();
        connection.send(message.createReply());
        return true;
    }
    if (message.path() != DesktopPortal::path)
        return false;
    // Recorded before any answer is chosen, so failing methods and property reads show up in calls
    // too; Close has returned by now and does not.
    calls.append({method, message.arguments()});
    if (method == QLatin1String("NotifyKeyboardKeysym")) {
        // Answered a little later, as a portal that forwards the event first does.
        maxUnansweredKeys = std::max(maxUnansweredKeys, ++unansweredKeys);
        // Built now rather than in the timer, so changing keysFail afterwards does not alter this
        // answer.
        const QDBusMessage reply = keysFail
            ? message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                       QStringLiteral("Session is not started"))
            : message.createReply();
        QTimer::singleShot(20, this, [this, connection, reply] {
            --unansweredKeys;
            connection.send(reply);
        });
        return true;
    }
    if (method == QLatin1String("Get") && message.arguments().value(1).toString() == QLatin1String("version")) {
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(remoteDesktopVersion))));
        return true;
    }
    if (failing.contains(method)) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                                 QStringLiteral("The backend went away")));
        return true;
    }
    // The options map is taken from the last argument, so a method that gets this far must have at
    // least one.
    const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
    // The request path follows the portal convention: caller ":1.42" with handle token "t1"
    // becomes ".../request/1_42/t1", which lets the caller subscribe before it makes the call.
    QString sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                .arg(sender, options.value(QStringLiteral("handle_token")).toString());
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));

    uint code = 0;
    QVariantMap results;
    if (method == QLatin1String("CreateSession")) {
        results.insert(QStringLiteral("session_handle"), session);
    } else if (method == QLatin1String("ListShortcuts")) {
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(kept));
    } else if (method == QLatin1String("BindShortcuts")) {
        code = bindResponse;
        Shortcuts asked;
        // The list follows the session handle, hence index 1.
        message.arguments().at(1).value<QDBusArgument>() >> asked;
        if (code == 0) {
            for (Shortcut &shortcut : asked)
                shortcut.properties.insert(QStringLiteral("trigger_description"), QStringLiteral("F9"));
            // Replaces the remembered list as a whole, and a later ListShortcuts returns it; a
            // non-zero bindResponse leaves it untouched.
            kept = asked;
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(asked));
        }
    } else if (method == QLatin1String("OpenFile")) {
        code = chooserResponse;
        if (code == 0)
            results.insert(QStringLiteral("uris"), QStringList{chosenUri});
    } else if (method == QLatin1String("Start")) {
        code = startResponse;
        if (code == 0) {
            results.insert(QStringLiteral("devices"), 1u);
            if (remoteDesktopVersion >= 2)
                results.insert(QStringLiteral("restore_token"), QStringLiteral("token-%1").arg(++tokens));
        }
    }
    // Methods without an entry get 0, which still goes through the timer, so the Response is sent
    // from the event loop after this handler has returned.
    const int delay = answerDelayMs.value(method, 0);
    if (delay == never)
        return true;
    QTimer::singleShot(delay, this, [this, request, code, results] {
        // A request the caller closed answers no more.
        if (closedRequests.contains(request))
            return;
        QDBusMessage response
            = QDBusMessage::createSignal(request, DesktopPortal::requestInterface, QStringLiteral("Response"));
        response << code << results;
        m_bus.send(response);
    });
    return true;
}

void PortalDouble::emitShortcut(const QString &signal, const QString &sessionPath, const QString &id) const
{
    QDBusMessage message
        = QDBusMessage::createSignal(DesktopPortal::path, DesktopPortal::globalShortcutsInterface, signal);
    message << QVariant::fromValue(QDBusObjectPath(sessionPath)) << id << quint64(1000) << QVariantMap();
    m_bus.send(message);
}
