#include "platform/desktop_portal.h"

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
