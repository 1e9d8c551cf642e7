/*
 * Types a paste shortcut into the focused window by sending key symbols through a portal session.
 * start() runs a chain in which each request is sent from the answer to the one before:
 * CreateSession, the version query, SelectDevices, then Start. Each way out of that chain goes
 * through finish(), which sets the flags and emits started(). After that paste() fills the queue
 * m_keys, and sendNextKey() empties it one event per reply.
 */
#include "platform/linux/portal_remote_desktop_keyboard.h"

#include "platform/desktop_portal.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

// The type matters: QtDBus sends a uint as UINT32, which the portal expects for these options,
// while an int would go out as INT32.
constexpr uint keyboardDevice = 1;
constexpr uint persistUntilRevoked = 2;
constexpr uint firstVersionWithPersistence = 2;
// Portal requests answer 0 for success, 1 when the user cancelled and 2 when they ended in another
// way. finish() treats only 1 as a refusal.
constexpr uint responseCancelled = 1;
constexpr uint responseFailed = 2;
constexpr int versionTimeoutMs = 2000;
constexpr int keyTimeoutMs = 2000;
constexpr int keysymControlL = 0xffe3;
constexpr int keysymShiftL = 0xffe1;
constexpr int keysymV = 0x76;

// Only for the log; a symbol without a name here is shown in hexadecimal.
QString keyName(int keysym)
{
    switch (keysym) {
    case keysymControlL:
        return QStringLiteral("Control_L");
    case keysymShiftL:
        return QStringLiteral("Shift_L");
    case keysymV:
        return QStringLiteral("v");
    }
    return QStringLiteral("0x%1").arg(keysym, 0, 16);
}

} // namespace

PortalRemoteDesktopKeyboard::PortalRemoteDesktopKeyboard(TokenStore tokens, QDBusConnection bus, QObject *parent)
    : PortalRemoteDesktopKeyboard(std::move(tokens), std::move(bus), parent, Bounds())
{
}

PortalRemoteDesktopKeyboard::PortalRemoteDesktopKeyboard(TokenStore tokens, QDBusConnection bus, QObject *parent,
                                                         Bounds bounds)
    : QObject(parent)
    , m_tokens(std::move(tokens))
    , m_bus(std::move(bus))
    , m_bounds(bounds)
{
}

// A store without a load function counts as having no token. The token is read anew on each call,
// so a token saved meanwhile is seen.
bool PortalRemoteDesktopKeyboard::hasKeptApproval() const
{
    return m_tokens.load && !m_tokens.load().isEmpty();
}

// A call while a session is opening or open does nothing and emits no signal of its own; in the
// first case the caller gets the signal of the running attempt.
void PortalRemoteDesktopKeyboard::start()
{
    if (m_starting || m_started)
        return;
    m_starting = true;
    m_refused = false;
    QVariantMap options{{QStringLiteral("session_handle_token"), DesktopPortal::newToken(QStringLiteral("remote"))}};
    DesktopPortal::request(
        m_bus, DesktopPortal::remoteDesktopInterface, QStringLiteral("CreateSession"), {}, options,
        [this](uint code, const QVariantMap &results) {
            m_session = results.value(QStringLiteral("session_handle")).toString();
            // A success code without a handle is turned into a failure here, because passing on 0
            // would make finish() report a started session.
            if (code != 0 || m_session.isEmpty())
                return finish(code != 0 ? code : responseFailed);
            // Closed is sent from the session's own object path, not the portal's. Subscribing
            // before the next request means that an end during the approval is noticed as well.
            m_bus.connect(DesktopPortal::service, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                          QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
            selectDevices();
        },
        this, m_bounds.quickMs);
}

void PortalRemoteDesktopKeyboard::selectDevices()
{
    // The portal is running by now (it made the session); its version tells whether it can keep
    // an approval. A first version knows neither option: its approval lasts as long as the session.
    QDBusMessage get
        = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                         QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({DesktopPortal::remoteDesktopInterface, QStringLiteral("version")});
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, versionTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // No answer gives 0, which is below the version with persistence, so the chain goes on
        // without the two options instead of failing.
        const uint version = reply.isValid() ? reply.value().variant().toUInt() : 0;
        if (!reply.isValid())
            qCInfo(lcPortal).noquote() << QStringLiteral("RemoteDesktop version: no answer (%1); asking as version 1")
                                              .arg(reply.error().message());
        QVariantMap options{{QStringLiteral("types"), keyboardDevice}};
        if (version >= firstVersionWithPersistence) {
            options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
            // The token is optional: without one the desktop asks the user, and persist_mode still
            // requests a new token for later starts.
            if (const QString token = m_tokens.load ? m_tokens.load() : QString(); !token.isEmpty())
                options.insert(QStringLiteral("restore_token"), token);
        }
        DesktopPortal::request(
            m_bus, DesktopPortal::remoteDesktopInterface, QStringLiteral("SelectDevices"),
            {QVariant::fromValue(QDBusObjectPath(m_session))}, options,
            [this](uint code, const QVariantMap &) {
                if (code != 0)
                    return finish(code);
                startSession();
            },
            this, m_bounds.quickMs);
    });
}

void PortalRemoteDesktopKeyboard::startSession()
{
    // The empty string means no parent window for the dialog. This step gets the longer limit
    // because the answer may wait for the user.
    DesktopPortal::request(
        m_bus, DesktopPortal::remoteDesktopInterface, QStringLiteral("Start"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {},
        [this](uint code, const QVariantMap &results) {
            if (code != 0)
                return finish(code);
            const uint devices = results.value(QStringLiteral("devices")).toUInt();
            const QString token = results.value(QStringLiteral("restore_token")).toString();
            qCInfo(lcPortal).noquote() << QStringLiteral("RemoteDesktop session: devices %1 (%2), restore token: %3")
                                              .arg(devices)
                                              .arg(devices & keyboardDevice ? QStringLiteral("keyboard")
                                                                            : QStringLiteral("no keyboard"),
                                                   DesktopPortal::redacted(token));
            // The value is a set of bits: 3 & 1 is 1 and passes, 2 & 1 is 0 and ends as a failure.
            // The check comes before the token is stored, so an approval without the keyboard is
            // not kept.
            if (!(devices & keyboardDevice))
                return finish(responseFailed);
            // Each start hands out a new token; the old one is spent.
            m_remembers = !token.isEmpty();
            // Done before finish(), so that a listener of started() already sees the new token and
            // remembersApproval(). An answer without a token leaves the stored one untouched.
            if (m_remembers && m_tokens.save)
                m_tokens.save(token);
            finish(0);
        },
        this, m_bounds.approvalMs);
}

// Code 0 means started, 1 refused, and others neither, so the next paste may ask again. The flags
// are set before the signal because a listener may call paste() or start() straight from it.
void PortalRemoteDesktopKeyboard::finish(uint code)
{
    m_starting = false;
    m_started = code == 0;
    m_refused = code == responseCancelled;
    emit started(m_started);
}

// The desktop ended the session (the user revoked it, or the portal went away): the next paste
// asks for a new one.
void PortalRemoteDesktopKeyboard::onSessionClosed()
{
    // The match is tied to the session's path, so it has to be removed before m_session is
    // cleared.
    m_bus.disconnect(DesktopPortal::service, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                     QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    m_started = false;
    m_session.clear();
}

// Sends at once only when no event is on its way; otherwise the reply to the current one picks
// this up, which keeps the order of the queue.
void PortalRemoteDesktopKeyboard::keysym(int keysym, bool pressed)
{
    m_keys.append({keysym, pressed});
    if (!m_sending)
        sendNextKey();
}

void PortalRemoteDesktopKeyboard::sendNextKey()
{
    // Clearing m_sending here lets the next keysym() start the queue again; without it new events
    // would wait forever.
    if (m_keys.isEmpty()) {
        m_sending = false;
        return;
    }
    m_sending = true;
    const KeyEvent key = m_keys.takeFirst();
    QDBusMessage call
        = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                         DesktopPortal::remoteDesktopInterface, QStringLiteral("NotifyKeyboardKeysym"));
    // Pressed is sent as 1 and released as 0. The state is cast to uint since the portal takes it
    // as UINT32, while the key symbol goes out as a signed int.
    call.setArguments(
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), key.keysym, uint(key.pressed ? 1 : 0)});
    // A failed event does not stop the rest: every key pressed is released.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, keyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        if (done->isError())
            qCInfo(lcPortal).noquote() << QStringLiteral("RemoteDesktop.NotifyKeyboardKeysym %1 %2 failed: %3: %4")
                                              .arg(keyName(key.keysym),
                                                   key.pressed ? QStringLiteral("down") : QStringLiteral("up"),
                                                   done->error().name(), done->error().message());
        // Runs after success and error alike, from the event loop rather than nested in the
        // previous call. A missing answer also ends up here, once keyTimeoutMs has passed.
        sendNextKey();
    });
}

// True means that the events are queued, not that they have arrived; isTyping() tells when they
// are through. Modifiers go down before V and up after it in reverse order, which makes four
// events for Ctrl+V and six with Shift.
bool PortalRemoteDesktopKeyboard::paste(PasteShortcut shortcut)
{
    if (!m_started)
        return false;
    const bool withShift = shortcut == PasteShortcut::ctrlShiftV;
    keysym(keysymControlL, true);
    if (withShift)
        keysym(keysymShiftL, true);
    keysym(keysymV, true);
    keysym(keysymV, false);
    if (withShift)
        keysym(keysymShiftL, false);
    keysym(keysymControlL, false);
    return true;
}
