/*
 * Watches one key on every readable input device that reports having it. Starting opens the
 * devices and gives each a socket notifier; when one becomes readable, its waiting events are
 * drained and those of the key are emitted as signals. The device list is the shared state: it
 * owns the descriptors, and its being empty means stopped, which the reading loop checks around
 * each signal because a receiver may call stop.
 */
#include "platform/linux/evdev_key_source.h"

#include <QDir>
#include <QSocketNotifier>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The kernel fills these maps as arrays of longs. With 64-bit longs, bit 97 is bit 33 of element
// 1.
bool testBit(const unsigned long *bits, int bit)
{
    constexpr int perLong = int(sizeof(unsigned long) * 8);
    return (bits[bit / perLong] >> (bit % perLong)) & 1UL;
}

// The argument is the highest bit number, not a count, hence the extra element: with 64-bit longs,
// bit 64 needs 64 / 64 + 1 = 2 of them.
constexpr int longsFor(int bits)
{
    return bits / int(sizeof(unsigned long) * 8) + 1;
}

// Device nodes are listed only with QDir::System; QDir::Files adds regular files.
QStringList eventDevices(const QString &folder)
{
    QStringList paths;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("event*")}, QDir::System | QDir::Files))
        paths << folder + QLatin1Char('/') + name;
    return paths;
}

} // namespace

EvdevKeySource::EvdevKeySource(QString folder, QObject *parent)
    : KeyEventSource(parent)
    , m_folder(std::move(folder))
{
}

EvdevKeySource::~EvdevKeySource()
{
    stop();
}

bool EvdevKeySource::anyReadableDevice(const QString &folder)
{
    for (const QString &path : eventDevices(folder)) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

bool EvdevKeySource::start(Hotkey key)
{
    // Closes what an earlier start opened, so starting again with another key leaves no
    // descriptors behind.
    stop();
    m_keyCode = hotkeyKeyCode(key);
    bool anyReadable = false;
    for (const QString &path : eventDevices(m_folder)) {
        // O_NONBLOCK matters: events are read until a read fails, and on a blocking descriptor
        // that last read would hang the thread.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Set before the key is checked, so that a failure can be told apart below: no device
        // could be read, or none has the key.
        anyReadable = true;
        unsigned long keys[longsFor(KEY_MAX)] = {};
        if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys)), keys) < 0 || !testBit(keys, m_keyCode)) {
            ::close(fd);
            continue;
        }
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, fd] { readDevice(fd); });
        m_devices.push_back({fd, notifier});
    }
    if (!m_devices.empty()) {
        m_reason.clear();
        return true;
    }
    if (!anyReadable)
        m_reason = tr("Vantelo may not read the keyboards in /dev/input. Add your user to the \"input\" group "
                      "and log in again, or use an X11 session.");
    else if (key == Hotkey::fn)
        m_reason = tr("None of your keyboards reports the Fn key to the system. Choose another push-to-talk "
                      "key, such as Right Ctrl.");
    else
        m_reason
            = tr("None of your keyboards has the %1 key. Choose another push-to-talk key.").arg(hotkeyDisplayName(key));
    return false;
}

void EvdevKeySource::stop()
{
    // A stop may come from a receiver of keyEvent, inside a notifier's own signal.
    for (Device &device : m_devices) {
        // Disabled before the descriptor is closed, so the notifier does not go on watching a
        // number the system may give to another file. Deletion waits for the event loop, since
        // this notifier may be the one now signalling.
        device.notifier->setEnabled(false);
        device.notifier->deleteLater();
        ::close(device.fd);
    }
    m_devices.clear();
}

void EvdevKeySource::readDevice(int fd)
{
    readEvdevKeyEvents(fd, m_keyCode, [this](Action action) {
        if (m_devices.empty())
            return false; // stopped by a receiver: the descriptor is closed
        emit keyEvent(m_keyCode, action);
        // A receiver's stop has emptied the list by now, and false ends the loop before it reads
        // the closed descriptor.
        return !m_devices.empty();
    });
}

void readEvdevKeyEvents(int fd, int keyCode, const std::function<bool(KeyEventSource::Action)> &onEvent)
{
    using Action = KeyEventSource::Action;
    input_event events[64];
    for (;;) {
        const ssize_t bytes = ::read(fd, events, sizeof(events));
        // Zero is the end of a recording; a negative result means that nothing is waiting or that
        // the device failed, for instance because it was unplugged.
        if (bytes <= 0)
            break;
        const int count = int(bytes / ssize_t(sizeof(input_event)));
        for (int i = 0; i < count; ++i) {
            const input_event &event = events[i];
            if (event.type != EV_KEY || event.code != keyCode)
                continue;
            // The kernel sends 0 for release, 1 for press and 2 for autorepeat.
            const Action action = event.value == 0 ? Action::release
                : event.value == 2                 ? Action::repeat
                                                   : Action::press;
            if (!onEvent(action))
                return;
        }
    }
}

std::optional<bool> EvdevKeySource::isKeyDown(int keyCode) const
{
    // No value means the state is unknown, unlike false. The range check also keeps testBit inside
    // the array below.
    if (m_devices.empty() || keyCode < 0 || keyCode > KEY_MAX)
        return std::nullopt;
    for (const Device &device : m_devices) {
        // Asks the kernel for the present state instead of relying on events seen so far. A device
        // that fails to answer is passed over, and one device holding the key is enough.
        unsigned long state[longsFor(KEY_MAX)] = {};
        if (ioctl(device.fd, EVIOCGKEY(sizeof(state)), state) >= 0 && testBit(state, keyCode))
            return true;
    }
    return false;
}
