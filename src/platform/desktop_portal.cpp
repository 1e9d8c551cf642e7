#include "platform/desktop_portal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <atomic>

namespace DesktopPortal {

QVariant property(const QDBusConnection &bus, const QString &interface, const QString &name, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message.setArguments({interface, name});
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

std::optional<uint> interfaceVersion(const QDBusConnection &bus, const QString &interface, int timeoutMs)
{
    const QVariant version = property(bus, interface, QStringLiteral("version"), timeoutMs);
    bool ok = false;
    const uint value = version.toUInt(&ok);
    if (!version.isValid() || !ok || value == 0)
        return std::nullopt;
    return value;
}

bool isInstalled(const QDBusConnection &bus)
{
    QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        return false;
    if (daemon->isServiceRegistered(service).value())
        return true;
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("ListActivatableNames"));
    const QDBusMessage reply = bus.call(message, QDBus::Block, 500);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
           && reply.arguments().constFirst().toStringList().contains(service);
}

bool remoteDesktopOffersKeyboard(const QDBusConnection &bus)
{
    constexpr uint keyboardDevice = 1;
    if (!interfaceVersion(bus, remoteDesktopInterface))
        return false;
    const QVariant types = property(bus, remoteDesktopInterface, QStringLiteral("AvailableDeviceTypes"));
    return types.isValid() && (types.toUInt() & keyboardDevice);
}

QString requestPath(const QDBusConnection &bus, const QString &token)
{
    // The sender's unique name without its colon, dots as underscores.
    QString sender = bus.baseService();
    sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QString newToken(const QString &prefix)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("vantelo_%1_%2").arg(prefix).arg(++counter);
}

} // namespace DesktopPortal

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>

namespace {

// Waits for the Response of one request object and hands it on once.
class PendingRequest : public QObject {
    Q_OBJECT

public:
    PendingRequest(QDBusConnection bus, QString path, std::function<void(uint, const QVariantMap &)> done, QObject *context)
        : QObject(context)
        , m_bus(std::move(bus))
        , m_path(std::move(path))
        , m_done(std::move(done))
    {
        m_bus.connect(DesktopPortal::service, m_path, DesktopPortal::requestInterface, QStringLiteral("Response"), this,
                      SLOT(onResponse(uint, QVariantMap)));
    }

    void finish(uint code, const QVariantMap &results)
    {
        if (!m_done)
            return;
        auto done = std::exchange(m_done, {});
        m_bus.disconnect(DesktopPortal::service, m_path, DesktopPortal::requestInterface, QStringLiteral("Response"), this,
                         SLOT(onResponse(uint, QVariantMap)));
        deleteLater();
        done(code, results);
    }

public slots:
    void onResponse(uint code, const QVariantMap &results) { finish(code, results); }

private:
    QDBusConnection m_bus;
    QString m_path;
    std::function<void(uint, const QVariantMap &)> m_done;
};

} // namespace

namespace DesktopPortal {

void request(const QDBusConnection &bus, const QString &interface, const QString &method, QVariantList arguments,
             QVariantMap options, std::function<void(uint, const QVariantMap &)> done, QObject *context, int timeoutMs)
{
    const QString token = newToken(QStringLiteral("request"));
    options.insert(QStringLiteral("handle_token"), token);
    // Subscribed before the call, so that a quick answer is not missed.
    auto *pending = new PendingRequest(bus, requestPath(bus, token), std::move(done), context);
    QPointer<PendingRequest> guard(pending);
    QTimer::singleShot(timeoutMs, pending, [guard] {
        if (guard)
            guard->finish(2, {});
    });

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    arguments.append(options);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), pending);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, pending, [guard](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError() && guard)
            guard->finish(2, {});
    });
}

} // namespace DesktopPortal

#include "desktop_portal.moc"
