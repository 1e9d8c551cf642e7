/*
 * Turns the desktop's shortcut signals into press, repeat and release events for the push-to-talk
 * key. Opening a session is a chain of portal requests: when CreateSession already lists the
 * shortcut the chain goes straight to settle(), otherwise it goes through ListShortcuts and, if
 * need be, BindShortcuts. takeShortcuts() records what the desktop lists in m_listed and
 * m_trigger, settle() turns those into a state, and settleWithDesktop() then compares the key with
 * KWin's service. The steps are asynchronous, so m_key may change between them; later steps read
 * its current value.
 */
#include "platform/linux/portal_global_shortcuts_key_source.h"

#include "core/logging.h"
#include "platform/desktop_portal.h"
#include "platform/dictation_command.h"
#include "platform/push_to_talk_key_naming.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include <algorithm>

VNT_LOGGING_CATEGORY(lcShortcut, "shortcut")

namespace {

// One shortcut on the wire: (id, {description, preferred_trigger, trigger_description}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

// Writes the D-Bus structure (sa{sv}), so a list of shortcuts goes out as a(sa{sv}), the type the
// portal takes. The order of the fields is the wire format and has to match the reading operator
// below.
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

// These have to stand at global scope, since the macro specialises a Qt template; that is why the
// unnamed namespace is closed here and opened again below. They also have to come before the first
// QVariant::fromValue or value call with these types.
Q_DECLARE_METATYPE(PortalShortcut)
Q_DECLARE_METATYPE(PortalShortcuts)

namespace {

// The key as a Qt key code, where the desktop can bind it alone; 0 otherwise.
int qtFunctionKey(Hotkey key)
{
    // Qt numbers its function keys consecutively from F1, so the digits after the letter give the
    // offset: for F9, 0x01000030 + 9 - 1 = 0x01000038.
    constexpr int qtKeyF1 = 0x01000030;
    if (!hotkeyIsFunctionKey(key))
        return 0;
    return qtKeyF1 + toRaw(key).mid(1).toInt() - 1;
}

// The key in the portal's shortcut notation, where the desktop can bind it alone.
QString preferredTrigger(Hotkey key)
{
    if (hotkeyIsFunctionKey(key))
        return toRaw(key).toUpper();
    // A modifier alone is no shortcut to desktops: the user picks the key in their settings.
    return {};
}

QString otherRoute()
{
    // The command with its full path: a desktop runs a custom shortcut's command without the
    // user's PATH, and copied as shown it must work.
    return QCoreApplication::translate("PortalGlobalShortcutsKeySource",
                                       "Or add a custom shortcut in the desktop's settings that runs \"%1\" "
                                       "(press it once to start and once to stop).")
        .arg(dictationStepCommandLine(DictationCommand::toggle));
}

} // namespace

// m_desktopKeys is built from m_bus because the parameter has been moved from by then, so m_bus
// must stay declared before it. The session itself waits for start().
PortalGlobalShortcutsKeySource::PortalGlobalShortcutsKeySource(QDBusConnection bus, QObject *parent,
                                                               int answerTimeoutMs, int bindTimeoutMs)
    : KeyEventSource(parent)
    , m_bus(std::move(bus))
    , m_answerTimeoutMs(answerTimeoutMs)
    , m_bindTimeoutMs(bindTimeoutMs)
    , m_desktopKeys(m_bus, {sessionToken, shortcutId, QString(), QString()}, answerTimeoutMs)
{
    // QtDBus can marshal a custom type only once it is registered, so this has to happen before
    // the first request carries a shortcut list.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
}

// Returns true before anything is known about the portal, because the session opens
// asynchronously; a later failure shows in unavailableReason(). While a session is opening, a new
// key is only stored here, and settle() picks it up when the answers are in. After a failed
// CreateSession m_session is still empty, so the next call tries again.
bool PortalGlobalShortcutsKeySource::start(Hotkey key)
{
    const bool changed = key != m_key;
    m_key = key;
    m_running = true;
    m_down = false;
    if (m_session.isEmpty() && m_state != State::opening)
        openSession();
    else if (changed && m_listed) {
        // A key chosen in Vantelo while the shortcut is bound already becomes the desktop's.
        m_askedKey = -1;
        // Clearing m_askedKey first lets settleWithDesktop() write the key even if it asked for
        // the same one earlier, as when the choice goes from F9 to F10 and back to F9.
        settle();
    }
    return true;
}

// The session and the desktop's binding stay open, so a later start() needs no new request. Until
// then isOurs() rejects the key signals because m_running is false. No release is emitted for a
// key that is still held.
void PortalGlobalShortcutsKeySource::stop()
{
    m_running = false;
    m_down = false;
}

// No value means that this source cannot tell, which is different from a key that is up. In the
// noKey state the answer is still a value, since isBound() covers that state too.
std::optional<bool> PortalGlobalShortcutsKeySource::isKeyDown(int keyCode) const
{
    if (!m_running || !isBound() || keyCode != hotkeyKeyCode(m_key))
        return std::nullopt;
    return m_down;
}

// Both fields are updated before their signals go out, so a listener reads the new state. A move
// between bound and noKey emits no boundChanged, as both count as bound; only the changed reason
// tells listeners about it.
void PortalGlobalShortcutsKeySource::setState(State state, const QString &reason)
{
    const bool wasBound = isBound();
    m_state = state;
    if (reason != m_reason) {
        m_reason = reason;
        emit unavailableReasonChanged();
    }
    if (wasBound != isBound())
        emit boundChanged();
}

void PortalGlobalShortcutsKeySource::fail(const QString &reason)
{
    qCWarning(lcShortcut).noquote() << "Global shortcut portal:" << reason;
    setState(State::failed, reason + QLatin1Char(' ') + otherRoute());
}

// The trigger is only a suggestion to the desktop and is left out for a key that cannot be bound
// alone: F9 sends "F9", while Right Control sends the description only.
QVariant PortalGlobalShortcutsKeySource::shortcutsToBind() const
{
    QVariantMap properties{{QStringLiteral("description"), tr("Push to talk (hold to dictate)")}};
    if (const QString trigger = preferredTrigger(m_key); !trigger.isEmpty())
        properties.insert(QStringLiteral("preferred_trigger"), trigger);
    return QVariant::fromValue(PortalShortcuts{{shortcutId, properties}});
}

// The bus match covers the signal by name, not by session or shortcut, so both are compared here.
// The size check comes first because the arguments are indexed directly.
bool PortalGlobalShortcutsKeySource::isOurs(const QDBusMessage &message) const
{
    const QVariantList arguments = message.arguments();
    return m_running && arguments.size() >= 2 && arguments[0].value<QDBusObjectPath>().path() == m_session
        && arguments[1].toString() == shortcutId;
}

void PortalGlobalShortcutsKeySource::openSession()
{
    setState(State::opening, {});
    m_listed = false;
    // The shortcut rides along with the session: the portals that bind only on BindShortcuts
    // ignore it, and Plasma 5.27 binds it only here.
    QVariantMap options{{QStringLiteral("session_handle_token"), sessionToken},
                        {QStringLiteral("shortcuts"), shortcutsToBind()}};
    qCInfo(lcShortcut) << "Global shortcut portal: opening a session";
    DesktopPortal::request(
        m_bus, DesktopPortal::globalShortcutsInterface, QStringLiteral("CreateSession"), {}, options,
        [this](uint code, const QVariantMap &results) {
            const QString session = results.value(QStringLiteral("session_handle")).toString();
            // A success code without a handle counts as a failure too, since every later request
            // has to name the session.
            if (code != 0 || session.isEmpty()) {
                fail(code == 1 ? tr("The desktop's global shortcut service refused a session.")
                               : tr("The desktop's global shortcut service did not open a session (it failed or did "
                                    "not answer)."));
                return;
            }
            m_session = session;
            const QString interface = DesktopPortal::globalShortcutsInterface;
            // Subscribed before the shortcut is listed or bound, so that a change or key press
            // during those requests is not missed.
            m_bus.connect(DesktopPortal::service, DesktopPortal::path, interface, QStringLiteral("Activated"), this,
                          SLOT(onActivated(QDBusMessage)));
            m_bus.connect(DesktopPortal::service, DesktopPortal::path, interface, QStringLiteral("Deactivated"), this,
                          SLOT(onDeactivated(QDBusMessage)));
            m_bus.connect(DesktopPortal::service, DesktopPortal::path, interface, QStringLiteral("ShortcutsChanged"),
                          this, SLOT(onShortcutsChanged(QDBusMessage)));
            qCInfo(lcShortcut) << "Global shortcut portal: session open";
            // An answer without a "shortcuts" entry yields an empty list and false, which leads on
            // to asking the portal what it already has.
            if (takeShortcuts(results.value(QStringLiteral("shortcuts")), "CreateSession"))
                settle();
            else
                listShortcuts();
        },
        this, m_answerTimeoutMs);
}

void PortalGlobalShortcutsKeySource::listShortcuts()
{
    DesktopPortal::request(
        m_bus, DesktopPortal::globalShortcutsInterface, QStringLiteral("ListShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session))}, {},
        [this](uint code, const QVariantMap &results) {
            // Bound before (the desktop keeps it across restarts): no dialog this time.
            if (code == 0 && takeShortcuts(results.value(QStringLiteral("shortcuts")), "ListShortcuts"))
                settle();
            else
                bindShortcut();
        },
        this, m_answerTimeoutMs);
}

void PortalGlobalShortcutsKeySource::bindShortcut()
{
    qCInfo(lcShortcut) << "Global shortcut portal: asking to bind the shortcut";
    // The desktop may show its dialog here, so the user is given time.
    DesktopPortal::request(
        m_bus, DesktopPortal::globalShortcutsInterface, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), shortcutsToBind(), QString()}, {},
        [this](uint code, const QVariantMap &results) {
            // Success alone is not enough: the answer must also list our shortcut. Code 0 without
            // it gets its own message below, apart from code 1, a cancelled dialog, and the
            // remaining codes, a failure or no answer.
            if (code == 0 && takeShortcuts(results.value(QStringLiteral("shortcuts")), "BindShortcuts"))
                settle();
            else if (code == 1)
                fail(tr("The push-to-talk shortcut was not bound: the binding was cancelled."));
            else if (code == 0)
                fail(tr("The desktop's global shortcut service bound no shortcut for Vantelo, so it lists none in "
                        "the desktop's shortcut settings."));
            else
                fail(tr("The desktop's global shortcut service could not bind the push-to-talk shortcut (it failed or "
                        "did not answer)."));
        },
        this, m_bindTimeoutMs);
}

// Tells whether the list holds our shortcut and, if so, stores its trigger. On false m_listed and
// m_trigger keep their old values, so a caller that replaces an earlier list has to reset them
// first. The argument `answer` only names the source in the log.
bool PortalGlobalShortcutsKeySource::takeShortcuts(const QVariant &value, const char *answer)
{
    PortalShortcuts shortcuts;
    // QtDBus hands over a nested custom type as an undecoded QDBusArgument, which has to be
    // streamed out; a value that already holds the list is taken directly.
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> shortcuts;
    else
        shortcuts = value.value<PortalShortcuts>();
    QStringList listed;
    for (const PortalShortcut &shortcut : shortcuts) {
        const QString trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString().trimmed();
        listed << QStringLiteral("%1 (%2)").arg(shortcut.id, trigger.isEmpty() ? QStringLiteral("no key") : trigger);
    }
    qCInfo(lcShortcut).noquote() << QStringLiteral("Global shortcut portal: %1 lists %2")
                                        .arg(QLatin1String(answer),
                                             listed.isEmpty() ? QStringLiteral("no shortcut")
                                                              : listed.join(QStringLiteral(", ")));
    for (const PortalShortcut &shortcut : shortcuts) {
        if (shortcut.id != shortcutId)
            continue;
        m_listed = true;
        m_trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString().trimmed();
        return true;
    }
    return false;
}

// Needs m_listed and m_trigger to be up to date. The state set here rests on the portal's word
// alone and may be corrected once KWin's service answers.
void PortalGlobalShortcutsKeySource::settle()
{
    if (!m_listed) {
        fail(tr("The desktop's global shortcut service no longer lists Vantelo's push-to-talk shortcut."));
        return;
    }
    if (m_trigger.isEmpty()) {
        // Listed without a key: the desktop waits for the user to choose one.
        qCWarning(lcShortcut) << "Global shortcut portal: the shortcut is bound to no key";
        const QString why = preferredTrigger(m_key).isEmpty()
            ? tr("%1 alone cannot be a desktop shortcut. ").arg(hotkeyDisplayName(m_key))
            : QString();
        setNoKey(why
                 + tr("Choose a key for Vantelo's \"Push to talk\" in the desktop's shortcut settings, or pick "
                      "F5\u2013F12 as the push-to-talk key (Hotkey in the tray menu). "));
    } else {
        qCInfo(lcShortcut).noquote() << "Global shortcut portal: push-to-talk bound to" << m_trigger;
        PushToTalkKeyNaming::shared().setShortcutDescription(m_trigger);
        setState(State::bound, {});
    }
    // Reached with and without a trigger: where the portal lists no key, the service may still
    // accept the chosen one.
    settleWithDesktop();
}

void PortalGlobalShortcutsKeySource::setNoKey(const QString &reason)
{
    // No key starts a take, so no text may name one.
    PushToTalkKeyNaming::shared().setShortcutDescription({});
    setState(State::noKey, reason + otherRoute());
}

// Each call starts a new round and makes older ones stale, so a late reply cannot act on a key
// that has since changed. It may run twice for one key: the first round writes it, the second
// checks whether the service kept it.
void PortalGlobalShortcutsKeySource::settleWithDesktop()
{
    // Only KWin's shortcut service answers; elsewhere the portal's word holds.
    const int generation = ++m_desktopGeneration;
    m_desktopKeys.read([this, generation](std::optional<KdeShortcutKeys::Keys> keys) {
        // Besides stale rounds, this drops the case where the service gave no answer, and the one
        // where the shortcut was lost or the portal failed while the question was pending.
        if (generation != m_desktopGeneration || !keys || !m_listed || m_state == State::failed)
            return;
        const int wanted = qtFunctionKey(m_key);
        // A key that neither Vantelo chose nor asked for before was set in System Settings.
        if (keys->active != 0 && keys->active != wanted && keys->active != keys->requested) {
            const QString key = m_trigger.isEmpty() ? tr("Another key") : m_trigger;
            qCInfo(lcShortcut).noquote() << "Global shortcut portal: the desktop's settings give push-to-talk" << key;
            PushToTalkKeyNaming::shared().setDesktopKeyNote(
                wanted ? tr("%1 is set for Vantelo's \"Push to talk\" in the desktop's shortcut settings: it dictates, "
                            "and it wins over %2 chosen in Vantelo.")
                             .arg(key, hotkeyDisplayName(m_key))
                       : tr("%1 is set for Vantelo's \"Push to talk\" in the desktop's shortcut settings: it dictates.")
                             .arg(key));
            return;
        }
        PushToTalkKeyNaming::shared().setDesktopKeyNote({});
        // This also holds when both are 0: a key that cannot be bound alone and a shortcut without
        // a key need no write.
        if (keys->active == wanted) {
            // Remembered as Vantelo's own, so that a later choice in Vantelo may replace it.
            if (wanted != 0 && keys->requested != wanted)
                m_desktopKeys.write(wanted, [] {});
            return;
        }
        if (m_askedKey != wanted) {
            qCInfo(lcShortcut).noquote() << "Global shortcut portal: giving push-to-talk"
                                         << (wanted ? hotkeyDisplayName(m_key) : QStringLiteral("no key"));
            // Set before the write, so that the round started by its callback finds the key
            // already asked for and ends below instead of writing again without end.
            m_askedKey = wanted;
            // The portal hears of the change and reports it; asked once more in case it does not.
            m_desktopKeys.write(wanted, [this, generation] {
                if (generation == m_desktopGeneration)
                    settleWithDesktop();
            });
            return;
        }
        // Asked already, and the service kept another key or none: another shortcut holds it.
        if (wanted == 0)
            return;
        qCWarning(lcShortcut).noquote() << "Global shortcut portal:" << hotkeyDisplayName(m_key)
                                        << "is held by another shortcut";
        // Overrides the bound state that settle() may have set, because the portal can name this
        // key although the service gave it to another shortcut.
        setNoKey(tr("%1 is already a shortcut of something else on this desktop, so Vantelo's \"Push to "
                    "talk\" has no key. Choose another key for it in the desktop's shortcut settings, or "
                    "pick another push-to-talk key. ")
                     .arg(hotkeyDisplayName(m_key)));
    });
}

void PortalGlobalShortcutsKeySource::onShortcutsChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments[0].value<QDBusObjectPath>().path() != m_session)
        return;
    // Reset first because the signal carries the full new list: if our shortcut is gone from it,
    // takeShortcuts() changes nothing and settle() then reports the loss through m_listed.
    m_listed = false;
    m_trigger.clear();
    takeShortcuts(arguments[1], "ShortcutsChanged");
    settle();
}

void PortalGlobalShortcutsKeySource::onActivated(const QDBusMessage &message)
{
    if (!isOurs(message))
        return;
    // A key arrived, so it works whatever the portal said about it.
    if (m_state != State::bound)
        setState(State::bound, {});
    // Plasma repeats Activated while the key is held.
    emit keyEvent(hotkeyKeyCode(m_key), m_down ? Action::repeat : Action::press);
    // Set after the signal, since the line above tells a press from a repeat by the old value.
    m_down = true;
}

void PortalGlobalShortcutsKeySource::onDeactivated(const QDBusMessage &message)
{
    // A release without a press seen before it is dropped, for example when start() cleared m_down
    // while the key was held. Listeners thus get one release per press.
    if (!isOurs(message) || !m_down)
        return;
    m_down = false;
    emit keyEvent(hotkeyKeyCode(m_key), Action::release);
}
