/*
 * Sends synthetic key events to the X session and checks what arrives, first through HotkeyEngine
 * on a LinuxKeyEventSource, then from XInputKeySource directly. Events arrive asynchronously, so
 * the tests wait for the expected ones. Every press is paired with a release, so that no key stays
 * down for the next test.
 */
#include "dictation/hotkey_engine.h"
#include "platform/linux/evdev_key_source.h"
#include "platform/linux/linux_key_event_source.h"
#include "platform/linux/xinput_key_source.h"
#include "support/desktop/x11_test_keyboard.h"

#include <QtTest>

class DesktopTestXInputKeySource : public QObject {
    Q_OBJECT

private slots:
    void keyPressAndReleaseReachTheEngineOnce()
    {
        HotkeyEngine engine(
            Hotkey::rightControl, [](auto) { return DictationDestination{}; }, std::make_unique<LinuxKeyEventSource>());
        int presses = 0;
        int releases = 0;
        engine.setOnPress([&](const DictationDestination &, const std::optional<DictationCapture> &) { ++presses; });
        engine.setOnRelease([&] { ++releases; });
        QVERIFY2(engine.start(), qPrintable(engine.unavailableReason()));

        const int rightControl = hotkeyX11KeyCode(Hotkey::rightControl);
        const int leftControl = 37;
        QVERIFY(X11TestKeyboard::press(rightControl));
        QTRY_COMPARE(presses, 1);
        QCOMPARE(engine.isHotkeyHeld(), std::optional<bool>(true));
        // The left twin is another key: it neither starts nor ends anything.
        QVERIFY(X11TestKeyboard::press(leftControl));
        QVERIFY(X11TestKeyboard::release(leftControl));
        QVERIFY(X11TestKeyboard::release(rightControl));
        QTRY_COMPARE(releases, 1);
        // A duplicate event could come in late, after the waits above have already seen their 1,
        // so both counts are compared again after a pause.
        QTest::qWait(200);
        QCOMPARE(presses, 1);
        QCOMPARE(releases, 1);
        QCOMPARE(engine.isHotkeyHeld(), std::optional<bool>(false));

        // After a stop nothing more is delivered.
        engine.stop();
        QVERIFY(X11TestKeyboard::press(rightControl));
        QVERIFY(X11TestKeyboard::release(rightControl));
        QTest::qWait(200);
        QCOMPARE(presses, 1);
    }

    void functionKeyWorksToo()
    {
        XInputKeySource source;
        QSignalSpy events(&source, &KeyEventSource::keyEvent);
        QVERIFY(source.start(Hotkey::f7));
        QVERIFY(X11TestKeyboard::press(hotkeyX11KeyCode(Hotkey::f7)));
        QVERIFY(X11TestKeyboard::release(hotkeyX11KeyCode(Hotkey::f7)));
        QTRY_VERIFY(events.count() >= 2);
        // Events of other keys may be recorded too, so only those carrying the F7 code count: one
        // press and one release make 2. Events carry hotkeyKeyCode(), while the test keyboard
        // takes hotkeyX11KeyCode().
        const auto matching = std::count_if(events.cbegin(), events.cend(), [](const QList<QVariant> &event) {
            return event.at(0).toInt() == hotkeyKeyCode(Hotkey::f7);
        });
        QCOMPARE(matching, 2);
    }

    void fnIsExplainedWhenItCannotBeSeen()
    {
        // With a readable input device Fn might be seen after all, and the failure expected below
        // would not occur.
        if (EvdevKeySource::anyReadableDevice())
            QSKIP("this machine lets us read /dev/input");
        LinuxKeyEventSource source;
        QVERIFY(!source.start(Hotkey::fn));
        QVERIFY(source.unavailableReason().contains(QLatin1String("Fn")));
    }
};

QTEST_MAIN(DesktopTestXInputKeySource)
#include "desktop_test_xinput_key_source.moc"
