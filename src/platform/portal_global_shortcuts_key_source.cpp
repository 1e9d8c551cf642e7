/*
 * Turns the desktop's global shortcut signals into push-to-talk key events. The first start() sets
 * off a chain of portal requests, each sent from the answer to the one before: create a session,
 * list the known shortcuts, and bind only if ours is missing. After that Activated and Deactivated
 * become press, repeat and release events carrying the code of the key given to start(). The
 * session outlives stop(), which merely mutes the events, so a later start() can go on using it.
 */
#include "platform/portal_global_shortcuts_key_source.h"

#include "platform/desktop_portal.h"
#include "platform/push_to_talk_key_naming.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>

namespace {

// One shortcut on the wire: (id, {description, preferred_trigger, trigger_description}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

// A shortcut travels as (sa{sv}); the reading operator below must take the fields in the same
// order.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)
Q_DECLARE_METATYPE(PortalShortcuts)

namespace {

// The key in the portal's shortcut notation, where the desktop can bind it alone.
QString preferredTrigger(Hotkey key)
{
    if (hotkeyIsFunctionKey(key))
        return toRaw(key).toUpper();
    // A modifier alone is no shortcut to most desktops: the user picks the key in their dialog.
    return {};
}

} // namespace

PortalGlobalShortcutsKeySource::PortalGlobalShortcutsKeySource(QDBusConnection bus, QObject *parent)
    : KeyEventSource(parent)
    , m_bus(std::move(bus))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
}

// True means only that the source is running, since binding finishes later: success arrives as
// boundChanged(), failure as unavailableReason(). With a session already open, a different key
// changes just the code reported in events, not the desktop's binding.
bool PortalGlobalShortcutsKeySource::start(Hotkey key)
{
    m_key = key;
    m_running = true;
    m_down = false;
    // m_opening prevents a second session while the first is still being set up. If creating it
    // failed, m_session is still empty and the next start() tries again.
    if (m_session.isEmpty() && !m_opening)
        openSession();
    return true;
}

// No release event is sent for a key still held; its later Deactivated is dropped because
// m_running is false.
void PortalGlobalShortcutsKeySource::stop()
{
    m_running = false;
    m_down = false;
}

// Nothing, rather than false, is the answer when this source cannot tell: stopped, not bound yet,
// or asked about another key.
std::optional<bool> PortalGlobalShortcutsKeySource::isKeyDown(int keyCode) const
{
    if (!m_running || !m_bound || keyCode != hotkeyKeyCode(m_key))
        return std::nullopt;
    return m_down;
}

void PortalGlobalShortcutsKeySource::fail(const QString &reason)
{
    m_opening = false;
    m_reason = reason;
}

void PortalGlobalShortcutsKeySource::openSession()
{
    m_opening = true;
    QVariantMap options{{QStringLiteral("session_handle_token"), DesktopPortal::newToken(QStringLiteral("shortcuts"))}};
    DesktopPortal::request(
        m_bus, DesktopPortal::globalShortcutsInterface, QStringLiteral("CreateSession"), {}, options,
        [this](uint code, const QVariantMap &results) {
            const QString session = results.value(QStringLiteral("session_handle")).toString();
            if (code != 0 || session.isEmpty()) {
                fail(tr("The desktop's global shortcut service did not open a session."));
                return;
            }
            m_session = session;
            const QString interface = DesktopPortal::globalShortcutsInterface;
            // Both signals are connected before the shortcut is listed or bound, so that an early
            // press is not missed. The connection does not select a session, which is why the
            // slots compare the session path themselves.
            m_bus.connect(DesktopPortal::service, DesktopPortal::path, interface, QStringLiteral("Activated"), this,
                          SLOT(onActivated(QDBusMessage)));
            m_bus.connect(DesktopPortal::service, DesktopPortal::path, interface, QStringLiteral("Deactivated"), this,
                          SLOT(onDeactivated(QDBusMessage)));
            listShortcuts();
        },
        this);
}

void PortalGlobalShortcutsKeySource::listShortcuts()
{
    DesktopPortal::request(
        m_bus, DesktopPortal::globalShortcutsInterface, QStringLiteral("ListShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session))}, {},
        [this](uint code, const QVariantMap &results) {
            // A failed listing is not reported as an error: m_bound stays false and binding is
            // tried next.
            if (code == 0)
                takeShortcuts(results.value(QStringLiteral("shortcuts")));
            // Bound before (the desktop keeps it across restarts): no dialog this time.
            if (!m_bound)
                bindShortcut();
            else
                m_opening = false;
        },
        this);
}

void PortalGlobalShortcutsKeySource::bindShortcut()
{
    QVariantMap properties{{QStringLiteral("description"), tr("Push to talk (hold to dictate)")}};
    // The preferred trigger is only a suggestion and is left out when the key cannot be bound
    // alone.
    if (const QString trigger = preferredTrigger(m_key); !trigger.isEmpty())
        properties.insert(QStringLiteral("preferred_trigger"), trigger);
    const PortalShortcuts shortcuts{{shortcutId, properties}};
    DesktopPortal::request(
        m_bus, DesktopPortal::globalShortcutsInterface, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString()}, {},
        [this](uint code, const QVariantMap &results) {
            if (code == 0)
                takeShortcuts(results.value(QStringLiteral("shortcuts")));
            // A success code is not enough: m_bound becomes true only if the reply lists our
            // shortcut id, so an answer without it also ends here.
            if (!m_bound)
                fail(tr("The push-to-talk shortcut was not bound. Bind it in the desktop's shortcut settings, or "
                        "bind a key to \"vantelo-dictation-step press\" and \"release\"."));
            m_opening = false;
        },
        this);
}

void PortalGlobalShortcutsKeySource::takeShortcuts(const QVariant &value)
{
    PortalShortcuts shortcuts;
    // A nested D-Bus value usually arrives still packed as a QDBusArgument and has to be streamed
    // out; otherwise the variant is taken to hold the list itself.
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> shortcuts;
    else
        shortcuts = value.value<PortalShortcuts>();
    for (const PortalShortcut &shortcut : shortcuts) {
        if (shortcut.id != shortcutId)
            continue;
        // The description is refreshed on each call, as the user may have picked another trigger,
        // while boundChanged() fires only on the first binding.
        m_trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        PushToTalkKeyNaming::shared().setShortcutDescription(m_trigger);
        if (!m_bound) {
            m_bound = true;
            m_reason.clear();
            emit boundChanged();
        }
    }
}

void PortalGlobalShortcutsKeySource::onActivated(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (!m_running || arguments.size() < 2 || arguments[0].value<QDBusObjectPath>().path() != m_session
        || arguments[1].toString() != shortcutId)
        return;
    // Activated twice and then Deactivated gives press, repeat, release.
    emit keyEvent(hotkeyKeyCode(m_key), m_down ? Action::repeat : Action::press);
    m_down = true;
}

void PortalGlobalShortcutsKeySource::onDeactivated(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    // Without a press seen since start() there is nothing to release, so a key held across a
    // stop() and start() yields no stray release event.
    if (!m_running || !m_down || arguments.size() < 2 || arguments[0].value<QDBusObjectPath>().path() != m_session
        || arguments[1].toString() != shortcutId)
        return;
    // Cleared before the signal, so a receiver that calls isKeyDown() already sees the key up.
    m_down = false;
    emit keyEvent(hotkeyKeyCode(m_key), Action::release);
}
