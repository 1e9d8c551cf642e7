/*
 * Turns raw key events into one press and one release per hold. handleEvent lets only the
 * configured key through; handle drops repeats, captures the destination inside the event and
 * posts the callback to the event loop. m_isDown holds the folded key state, which stop and
 * takeEndedByItself also reset. Stopping, which start does first too, raises a generation number
 * that makes callbacks already posted do nothing.
 */
#include "dictation/hotkey_engine.h"

#include "core/timeline.h"
#include "dictation/app_controller_log.h"
#include "platform/platform_services.h"
#include "platform/push_to_talk_key_naming.h"

#include <QMetaObject>

HotkeyEngine::HotkeyEngine(Hotkey hotkey, DestinationCaptureFunction destinationCapture,
                           std::unique_ptr<KeyEventSource> source, QObject *parent)
    : QObject(parent)
    , m_hotkey(hotkey)
    , m_destinationCapture(std::move(destinationCapture))
    , m_source(source ? std::move(source) : PlatformServices::live().makeKeyEventSource())
{
    if (m_source) {
        connect(m_source.get(), &KeyEventSource::keyEvent, this, &HotkeyEngine::handleEvent);
        // A watcher that learns late whether the key can be seen (a desktop portal's answer).
        connect(m_source.get(), &KeyEventSource::unavailableReasonChanged, this, [this] {
            // While not listening the notice is ignored; start reads the reason itself.
            if (m_listening)
                setUnavailableReason(m_source->unavailableReason());
        });
    }
}

HotkeyEngine::~HotkeyEngine()
{
    stop();
}

bool HotkeyEngine::start()
{
    stop();
    if (!m_source) {
        setUnavailableReason(tr("Vantelo cannot watch the keyboard on this desktop. Push-to-talk needs an X11 "
                                "session, or read access to the keyboards in /dev/input."));
        return false;
    }
    // The source learns the key only here, so a key changed through setHotkey reaches it at the
    // next start.
    if (!m_source->start(m_hotkey)) {
        setUnavailableReason(m_source->unavailableReason());
        return false;
    }
    m_listening = true;
    // Read after success too, which clears the reason left by an earlier failed start if the
    // source now has none.
    setUnavailableReason(m_source->unavailableReason());
    return true;
}

void HotkeyEngine::stop()
{
    ++m_callbackGeneration;
    if (m_source && m_listening)
        m_source->stop();
    m_listening = false;
    m_isDown = false;
}

void HotkeyEngine::takeEndedByItself()
{
    // The source is asked last, so it lets go of a latched key only while this engine counts the
    // key as down.
    if (!m_source || !m_listening || !m_isDown || !m_source->releaseLatchedKey())
        return;
    // Without this the next press would be taken for a repeat and dropped. No release callback is
    // posted, as the take is already over.
    m_isDown = false;
    qCInfo(lcController).noquote()
        << QStringLiteral("key %1: let go, its take ended by itself").arg(hotkeyDisplayName(m_hotkey));
}

std::optional<bool> HotkeyEngine::isHotkeyHeld() const
{
    if (!m_source || !m_listening)
        return std::nullopt;
    return m_source->isKeyDown(hotkeyKeyCode(m_hotkey));
}

void HotkeyEngine::handleEvent(int keyCode, KeyEventSource::Action action)
{
    if (keyCode != hotkeyKeyCode(m_hotkey))
        return;
    // A held key repeats its press; the press/release step folds the repeats.
    const bool pressed = action != KeyEventSource::Action::release;
    // Logs changes only; repeats still go on to handle, which drops them.
    if (pressed != m_isDown)
        qCInfo(lcController).noquote() << QStringLiteral("key %1: %2 (%3)")
                                              .arg(pressed ? QStringLiteral("press") : QStringLiteral("release"),
                                                   // The key pressed: a desktop shortcut's own.
                                                   pushToTalkKeyName(m_hotkey), mechanismName());
    handle(pressed, m_source ? m_source->eventTime() : std::nullopt);
}

void HotkeyEngine::handle(bool pressed, std::optional<unsigned long> keyTime)
{
    if (pressed == m_isDown)
        return;
    m_isDown = pressed;

    // Also tells the posted callback which kind it is: a press fills it, if only with a default
    // destination, and a release leaves it empty.
    std::optional<DictationDestination> destination;
    std::optional<DictationCapture> capture;
    if (!pressed)
        Timeline::mark("key-up");
    if (pressed) {
        Timeline::mark("key-down");
        if (m_onKeyDown)
            m_onKeyDown();
        // Taken now, inside the key event, so that it names the application in front at the press.
        destination = m_destinationCapture ? m_destinationCapture(keyTime) : DictationDestination{};
        // Comes after the capture because the configuration depends on the destination.
        if (m_captureConfiguration)
            capture = m_captureConfiguration(*destination);
    }

    // Copied now and compared on delivery: a press posted at generation 5 is dropped if a stop has
    // raised the number to 6 by then. Having `this` as context makes Qt discard the call if the
    // engine is destroyed first.
    const qint64 generation = m_callbackGeneration;
    QMetaObject::invokeMethod(
        this,
        [this, generation, destination = std::move(destination), capture = std::move(capture)] {
            if (m_callbackGeneration != generation)
                return;
            if (destination) {
                if (m_onPress)
                    m_onPress(*destination, capture);
            } else if (m_onRelease) {
                m_onRelease();
            }
        },
        Qt::QueuedConnection);
}

QString HotkeyEngine::mechanismName() const
{
    return m_source ? m_source->mechanismName() : QStringLiteral("none");
}

void HotkeyEngine::setUnavailableReason(const QString &reason)
{
    if (reason == m_unavailableReason)
        return;
    m_unavailableReason = reason;
    emit unavailableReasonChanged();
}
