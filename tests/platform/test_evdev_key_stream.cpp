// The push-to-talk key read from an evdev stream: a pipe stands in for the device, fed with the
// events a keyboard reports (key codes, auto-repeat, the synchronisation reports between them).
#include "platform/linux/evdev_key_source.h"

#include <QtTest>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

namespace {

using Action = KeyEventSource::Action;

// Builds one event with its timestamp left at zero. For EV_KEY the value is 1 for a press, 2 for
// an auto-repeat and 0 for a release.
input_event record(int type, int code, int value)
{
    input_event e{};
    e.type = static_cast<__u16>(type);
    e.code = static_cast<__u16>(code);
    e.value = value;
    return e;
}

// Owns both descriptors until the end of the test. The write end stays open while the test reads,
// so an empty non-blocking pipe reports EAGAIN, not the end of the stream.
class Pipe {
public:
    Pipe() { QVERIFY(::pipe(m_fds) == 0); }
    ~Pipe()
    {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    int readEnd() const { return m_fds[0]; }
    void write(const std::vector<input_event> &events)
    {
        // The whole batch must fit in the pipe's buffer, because nothing reads until the write has
        // returned. The largest one here is 300 events, 7200 bytes at 24 bytes each on a 64-bit
        // system.
        const auto bytes = ssize_t(events.size() * sizeof(input_event));
        QCOMPARE(::write(m_fds[1], events.data(), size_t(bytes)), bytes);
    }

private:
    int m_fds[2] = {-1, -1};
};

} // namespace

class TestEvdevKeyStream : public QObject {
    Q_OBJECT

private slots:
    void onlyTheWatchedKeyIsReported()
    {
        Pipe pipe;
        // Right Ctrl carries the values 1, 2, 2, 0 among scan codes, sync reports and another
        // letter. The Left Ctrl release comes before Right Ctrl's own, so mixing up the two Ctrl
        // keys would add an extra release.
        pipe.write({record(EV_MSC, MSC_SCAN, 0x700e4), record(EV_KEY, KEY_RIGHTCTRL, 1), record(EV_SYN, SYN_REPORT, 0),
                    record(EV_KEY, KEY_A, 1), record(EV_KEY, KEY_A, 0), record(EV_KEY, KEY_RIGHTCTRL, 2),
                    record(EV_KEY, KEY_RIGHTCTRL, 2), record(EV_KEY, KEY_LEFTCTRL, 0), record(EV_KEY, KEY_RIGHTCTRL, 0),
                    record(EV_SYN, SYN_REPORT, 0)});
        ::fcntl(pipe.readEnd(), F_SETFL, O_NONBLOCK);
        QList<Action> seen;
        readEvdevKeyEvents(pipe.readEnd(), KEY_RIGHTCTRL, [&seen](Action action) {
            seen << action;
            // True asks for the next event; the read then ends when the pipe is drained.
            return true;
        });
        QCOMPARE(seen, (QList<Action>{Action::press, Action::repeat, Action::repeat, Action::release}));
    }

    void aLongStreamIsReadWhole()
    {
        // More events than one read takes: every press and release still arrives, in order.
        Pipe pipe;
        std::vector<input_event> events;
        for (int i = 0; i < 100; ++i) {
            events.push_back(record(EV_KEY, KEY_F8, 1));
            events.push_back(record(EV_SYN, SYN_REPORT, 0));
            events.push_back(record(EV_KEY, KEY_F8, 0));
        }
        pipe.write(events);
        ::fcntl(pipe.readEnd(), F_SETFL, O_NONBLOCK);
        int presses = 0;
        int releases = 0;
        // Starting from release makes the first event count as alternating only if it is a press.
        Action last = Action::release;
        bool alternates = true;
        readEvdevKeyEvents(pipe.readEnd(), KEY_F8, [&](Action action) {
            alternates = alternates && action != last;
            last = action;
            (action == Action::press ? presses : releases) += 1;
            return true;
        });
        QCOMPARE(presses, 100);
        QCOMPARE(releases, 100);
        QVERIFY(alternates);
    }

    void aReceiverThatStopsEndsTheRead()
    {
        Pipe pipe;
        // All three events match the watched key, so only the callback's false can keep the count
        // at 1.
        pipe.write({record(EV_KEY, KEY_F8, 1), record(EV_KEY, KEY_F8, 0), record(EV_KEY, KEY_F8, 1)});
        ::fcntl(pipe.readEnd(), F_SETFL, O_NONBLOCK);
        int calls = 0;
        readEvdevKeyEvents(pipe.readEnd(), KEY_F8, [&calls](Action) {
            ++calls;
            return false;
        });
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestEvdevKeyStream)
#include "test_evdev_key_stream.moc"
