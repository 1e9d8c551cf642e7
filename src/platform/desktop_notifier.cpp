/*
 * Keeps at most one desktop notification by passing the server's last id back with each new text.
 * Only one Notify is in flight at a time: a text shown meanwhile is queued, a newer one overwrites
 * it, and the reply handler sends what is left. A close during that call also waits for the reply,
 * which brings the id it needs.
 */
#include "platform/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
constexpr int callTimeoutMs = 5000;

} // namespace

DesktopNotifier::DesktopNotifier(QString application, QString desktopEntry, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_application(std::move(application))
    , m_desktopEntry(std::move(desktopEntry))
    , m_bus(std::move(bus))
{
}

DesktopNotifier::~DesktopNotifier()
{
    close();
}

void DesktopNotifier::show(const QString &summary)
{
    m_queued = summary;
    m_hasQueued = true;
    // Cancels a close still waiting for the reply, so the later of the two calls wins.
    m_closeAfter = false;
    // A second Notify before the first's id is known would show a second notification.
    if (!m_pending)
        send();
}

void DesktopNotifier::send()
{
    m_hasQueued = false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("transient"), true},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},
        {QStringLiteral("desktop-entry"), m_desktopEntry},
    };
    // An id of 0 asks for a new notification, and -1 leaves the expiry time to the server.
    call.setArguments({m_application, m_id, QString(), m_queued, QString(), QStringList(), hints, -1});
    m_pending = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // Cleared before the signal, so a slot calling show sends at once.
        m_pending = false;
        m_id = reply.isValid() ? reply.value() : 0;
        emit shown(m_id);
        if (m_hasQueued)
            send();
        else if (m_closeAfter)
            close();
    });
}

void DesktopNotifier::close()
{
    m_hasQueued = false;
    if (m_pending) {
        m_closeAfter = true;
        return;
    }
    if (m_id == 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
    call.setArguments({m_id});
    m_bus.call(call, QDBus::NoBlock);
    m_id = 0;
}
