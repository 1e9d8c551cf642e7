/*
 * Types the paste shortcut through the desktop's remote-desktop portal. start() sends three
 * requests in turn, to create a session, select the keyboard and start, and finish() ends the
 * chain at the first failure or on success by emitting started(). From then on paste() puts key
 * events in a queue that is sent one by one, each after the reply to the last, which keeps presses
 * and releases in order.
 */
#include "platform/portal_remote_desktop_keyboard.h"

#include "platform/desktop_portal.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

namespace {

constexpr uint keyboardDevice = 1;
constexpr uint persistUntilRevoked = 2;
constexpr int keysymControlL = 0xffe3;
constexpr int keysymShiftL = 0xffe1;
// For a plain Latin letter the keysym equals its ASCII code, here lower-case v; it stays the same
// when Shift is held.
constexpr int keysymV = 0x76;

} // namespace

PortalRemoteDesktopKeyboard::PortalRemoteDesktopKeyboard(TokenStore tokens, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_tokens(std::move(tokens))
    , m_bus(std::move(bus))
{
}

void PortalRemoteDesktopKeyboard::start()
{
    // Does nothing while a start is under way or has succeeded; after a failure it may be called
    // again.
    if (m_starting || m_started)
        return;
    m_starting = true;
    QVariantMap options{{QStringLiteral("session_handle_token"), DesktopPortal::newToken(QStringLiteral("remote"))}};
    DesktopPortal::request(
        m_bus, DesktopPortal::remoteDesktopInterface, QStringLiteral("CreateSession"), {}, options,
        [this](uint code, const QVariantMap &results) {
            m_session = results.value(QStringLiteral("session_handle")).toString();
            if (code != 0 || m_session.isEmpty())
                return finish(false);
            selectDevices();
        },
        this);
}

void PortalRemoteDesktopKeyboard::selectDevices()
{
    QVariantMap options{{QStringLiteral("types"), keyboardDevice}, {QStringLiteral("persist_mode"), persistUntilRevoked}};
    // A token saved by an earlier start lets the portal restore that grant instead of asking the
    // user again. The store's functions are optional, so each is tested before use.
    if (const QString token = m_tokens.load ? m_tokens.load() : QString(); !token.isEmpty())
        options.insert(QStringLiteral("restore_token"), token);
    DesktopPortal::request(
        m_bus, DesktopPortal::remoteDesktopInterface, QStringLiteral("SelectDevices"),
        {QVariant::fromValue(QDBusObjectPath(m_session))}, options,
        [this](uint code, const QVariantMap &) {
            if (code != 0)
                return finish(false);
            startSession();
        },
        this);
}

void PortalRemoteDesktopKeyboard::startSession()
{
    DesktopPortal::request(
        m_bus, DesktopPortal::remoteDesktopInterface, QStringLiteral("Start"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {},
        [this](uint code, const QVariantMap &results) {
            // The answer is a bit mask of granted devices: 3 passes because 3 & 1 is 1, while 2
            // means the keyboard was not among them and counts as failure.
            if (code != 0 || !(results.value(QStringLiteral("devices")).toUInt() & keyboardDevice))
                return finish(false);
            // Each start hands out a new token; the old one is spent.
            const QString token = results.value(QStringLiteral("restore_token")).toString();
            if (!token.isEmpty() && m_tokens.save)
                m_tokens.save(token);
            finish(true);
        },
        this);
}

void PortalRemoteDesktopKeyboard::finish(bool ok)
{
    // Both flags are settled before the signal goes out, so a receiver may call paste(), or
    // start() again after a failure, straight away.
    m_starting = false;
    m_started = ok;
    emit started(ok);
}

void PortalRemoteDesktopKeyboard::keysym(int keysym, bool pressed)
{
    m_keys.append({keysym, pressed});
    // While a call is pending its reply handler fetches the next key, so starting another here
    // would put two events in flight.
    if (!m_sending)
        sendNextKey();
}

void PortalRemoteDesktopKeyboard::sendNextKey()
{
    if (m_keys.isEmpty()) {
        m_sending = false;
        return;
    }
    m_sending = true;
    const KeyEvent key = m_keys.takeFirst();
    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                                       DesktopPortal::remoteDesktopInterface,
                                                       QStringLiteral("NotifyKeyboardKeysym"));
    call.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), key.keysym, uint(key.pressed ? 1 : 0)});
    // A failed event does not stop the rest: every key pressed is released.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        sendNextKey();
    });
}

// True means the keys were queued, not that they arrived. With Shift there are six events:
// Control, Shift and V down, then V, Shift and Control up; without it, four. A second paste lines
// up behind the first, so the two never mix.
bool PortalRemoteDesktopKeyboard::paste(DictationPasteboard::PasteShortcut shortcut)
{
    if (!m_started)
        return false;
    const bool withShift = shortcut == DictationPasteboard::PasteShortcut::ctrlShiftV;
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
