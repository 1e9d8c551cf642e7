/*
 * Reads and writes one global shortcut of KDE's service through asynchronous D-Bus calls. The
 * action id supplies both addresses: its first entry names the component object to ask, its second
 * the action to pick from the answer. Each call's watcher is a child of this object, so destroying
 * it while a call is pending drops the callback.
 */
#include "platform/kde_shortcut_keys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <algorithm>

namespace {

const QString service = QStringLiteral("org.kde.kglobalaccel");

// Zero entries are empty slots: {0, 65} gives 65, while {} and {0, 0} give 0.
int firstKey(const QList<int> &keys)
{
    const auto key = std::find_if(keys.cbegin(), keys.cend(), [](int k) { return k != 0; });
    return key == keys.cend() ? 0 : *key;
}

} // namespace

KdeShortcutKeys::KdeShortcutKeys(QDBusConnection bus, QStringList actionId, int answerTimeoutMs, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_actionId(std::move(actionId))
    , m_answerTimeoutMs(answerTimeoutMs)
{
}

void KdeShortcutKeys::read(std::function<void(std::optional<Keys>)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/component/") + m_actionId.value(0),
                                                       QStringLiteral("org.kde.kglobalaccel.Component"),
                                                       QStringLiteral("allShortcutInfos"));
    // Only asked where it runs: on another desktop its installed stand-alone daemon stays unstarted.
    call.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [action = m_actionId.value(1), done = std::move(done)](QDBusPendingCallWatcher *answered) {
                answered->deleteLater();
                const QDBusMessage reply = answered->reply();
                // A service that is not running, an error and a time-out all end here and are
                // reported as absent.
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                    done(std::nullopt);
                    return;
                }
                // a(ssssssaiai): component and action names, context, keys, default keys.
                const QDBusArgument infos = reply.arguments().constFirst().value<QDBusArgument>();
                std::optional<Keys> found;
                infos.beginArray();
                while (!infos.atEnd()) {
                    QString name;
                    QString ignored;
                    QList<int> keys;
                    QList<int> defaults;
                    infos.beginStructure();
                    // The stream has no field names, so all eight fields must be read in this
                    // order, unused ones included, to stay aligned with the next entry.
                    infos >> name >> ignored >> ignored >> ignored >> ignored >> ignored >> keys >> defaults;
                    infos.endStructure();
                    if (name == action)
                        found = Keys{firstKey(keys), firstKey(defaults)};
                }
                infos.endArray();
                // Still absent when no entry matched, which differs from a shortcut found with
                // both keys 0.
                done(found);
            });
}

void KdeShortcutKeys::write(int key, std::function<void()> done)
{
    // Key 0 becomes an empty list, which clears the shortcut, rather than a list holding a zero.
    const QList<int> keys = key ? QList<int>{key} : QList<int>{};
    // The key asked for first, so that whoever hears of the change finds it already.
    QDBusMessage requested
        = QDBusMessage::createMethodCall(service, QStringLiteral("/kglobalaccel"),
                                         QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("setShortcut"));
    requested << m_actionId << QVariant::fromValue(keys) << uint(0x8); // IsDefault: the default keys only
    requested.setAutoStartService(false);
    // D-Bus keeps the order of messages from one connection to the same receiver, so this one
    // reaches the service before the next.
    m_bus.asyncCall(requested, m_answerTimeoutMs);
    // As System Settings sets it: the application holding the shortcut (the portal) hears of it.
    QDBusMessage active
        = QDBusMessage::createMethodCall(service, QStringLiteral("/kglobalaccel"),
                                         QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("setForeignShortcut"));
    active << m_actionId << QVariant::fromValue(keys);
    active.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(active, m_answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher *answered) {
                answered->deleteLater();
                // Runs after an error or time-out too and carries no result; a caller that must
                // know which key now holds has to call read().
                done();
            });
}
