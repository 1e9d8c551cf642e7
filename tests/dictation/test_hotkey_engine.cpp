/*
 * Checks how HotkeyEngine turns raw key events into press and release callbacks, with a fake event
 * source standing in for the keyboard. The tests drive that source by hand and log what the engine
 * delivers as a list of strings. The destination is captured while the key event is handled, but
 * the callbacks wait for the event loop, so a test has to call settle() before it expects
 * deliveries. The rest covers stopping, destruction, a lost release, refused starts and the key
 * tables.
 */
#include "dictation/hotkey_engine.h"

#include "support/fake_key_event_source.h"

#include <QtTest>

class TestHotkeyEngine : public QObject {
    Q_OBJECT

private:
    // One engine wired to its fake source and to a delivery log. The callbacks capture this, so a
    // Rig must stay where it was built and not be moved.
    struct Rig {
        // Non-owning: the source is handed to the engine, so this must not be used after the
        // engine is reset.
        FakeKeyEventSource *keys = nullptr;
        std::unique_ptr<HotkeyEngine> engine;
        QStringList deliveries;
        int captures = 0;

        explicit Rig(Hotkey hotkey)
        {
            auto source = std::make_unique<FakeKeyEventSource>();
            // Has to be taken before the move below, which leaves source empty.
            keys = source.get();
            engine = std::make_unique<HotkeyEngine>(
                hotkey,
                [this](std::optional<unsigned long>) {
                    // Counting first makes the names start at app1, so the number in a delivery
                    // tells which key press it came from.
                    ++captures;
                    DictationDestination destination;
                    destination.appName = QStringLiteral("app%1").arg(captures);
                    return destination;
                },
                std::move(source));
            engine->setCaptureConfiguration([](const DictationDestination &) { return DictationCapture{}; });
            engine->setOnPress(
                [this](const DictationDestination &destination, const std::optional<DictationCapture> &capture) {
                    // Only the presence of the optional is logged, not what the capture holds.
                    deliveries << QStringLiteral("press %1 %2").arg(destination.appName, capture ? "capture" : "none");
                });
            engine->setOnRelease([this] { deliveries << QStringLiteral("release"); });
        }
    };

    // Runs the queued deliveries; nothing else in these tests turns the event loop.
    static void settle() { QCoreApplication::processEvents(); }

private slots:
    void functionKeyAutoRepeatGivesOnePressAndOneRelease()
    {
        Rig rig(Hotkey::f8);
        QVERIFY(rig.engine->start());
        QCOMPARE(rig.keys->lastStartedKey(), Hotkey::f8);
        const int f8 = hotkeyKeyCode(Hotkey::f8);
        rig.keys->press(f8);
        rig.keys->repeat(f8);
        rig.keys->repeat(f8);
        QVERIFY(rig.deliveries.isEmpty()); // delivered one event-loop turn later
        rig.keys->release(f8);
        settle();
        QCOMPARE(rig.deliveries, (QStringList{"press app1 capture", "release"}));
        // Guards against a repeat that captures a destination again without delivering a second
        // press.
        QCOMPARE(rig.captures, 1);
    }

    void otherKeysAreIgnored()
    {
        Rig rig(Hotkey::leftCommand);
        QVERIFY(rig.engine->start());
        // The same modifier on the other side of the keyboard has its own key code and must not
        // count as the hotkey.
        rig.keys->press(hotkeyKeyCode(Hotkey::rightCommand));
        rig.keys->release(hotkeyKeyCode(Hotkey::rightCommand));
        rig.keys->press(hotkeyKeyCode(Hotkey::leftCommand));
        // Another modifier during the take does not end it.
        rig.keys->press(hotkeyKeyCode(Hotkey::rightOption));
        rig.keys->release(hotkeyKeyCode(Hotkey::rightOption));
        rig.keys->release(hotkeyKeyCode(Hotkey::leftCommand));
        settle();
        QCOMPARE(rig.deliveries, (QStringList{"press app1 capture", "release"}));
    }

    void stopDropsQueuedDeliveries()
    {
        Rig rig(Hotkey::rightControl);
        const int key = hotkeyKeyCode(Hotkey::rightControl);
        QVERIFY(rig.engine->start());
        rig.keys->press(key);
        rig.engine->stop();
        settle();
        QVERIFY(rig.deliveries.isEmpty());
        // No release was seen, so stop() itself has to clear the down state.
        QVERIFY(!rig.engine->isDown());

        // Stop then start: the old delivery is still dropped, new ones arrive.
        QVERIFY(rig.engine->start());
        rig.keys->press(key);
        rig.engine->stop();
        QVERIFY(rig.engine->start());
        // The restarted engine has seen no press, so this release must log nothing.
        rig.keys->release(key);
        rig.keys->press(key);
        settle();
        // The presses captured app1, app2 and app3, and the two stops dropped the first two.
        // Seeing app3 rather than app1 also shows that capturing happens at the key event, not at
        // delivery.
        QCOMPARE(rig.deliveries, (QStringList{"press app3 capture"}));
    }

    void destroyedEngineDeliversNothing()
    {
        Rig rig(Hotkey::f5);
        QVERIFY(rig.engine->start());
        rig.keys->press(hotkeyKeyCode(Hotkey::f5));
        rig.engine.reset();
        settle();
        QVERIFY(rig.deliveries.isEmpty());
    }

    void missedReleaseIgnoresNextPress()
    {
        Rig rig(Hotkey::f9);
        const int key = hotkeyKeyCode(Hotkey::f9);
        QVERIFY(rig.engine->start());
        rig.keys->press(key);
        rig.keys->setHeldSilently(key, false); // the release was lost
        // A filled optional holding false: the source knows that the key is up, although no
        // release event reached the engine.
        QCOMPARE(rig.engine->isHotkeyHeld(), std::optional<bool>(false));
        rig.keys->press(key);
        rig.keys->release(key);
        settle();
        // The second press finds the engine still down and adds nothing; the release after it ends
        // the first take, which leaves one pair.
        QCOMPARE(rig.deliveries, (QStringList{"press app1 capture", "release"}));
    }

    void keyThatCannotBeObservedPublishesReason()
    {
        Rig rig(Hotkey::fn);
        QSignalSpy changed(rig.engine.get(), &HotkeyEngine::unavailableReasonChanged);
        rig.keys->refuseStarts(QStringLiteral("No keyboard reports Fn."));
        QVERIFY(!rig.engine->start());
        QCOMPARE(rig.engine->unavailableReason(), QStringLiteral("No keyboard reports Fn."));
        QVERIFY(!rig.engine->isListening());
        rig.keys->refuseStarts({});
        QVERIFY(rig.engine->start());
        QVERIFY(rig.engine->unavailableReason().isEmpty());
        // One change when the reason appears, one when the successful start clears it.
        QCOMPARE(changed.count(), 2);
    }

    void withoutAnySourceStartFails()
    {
        HotkeyEngine engine(Hotkey::rightControl, [](auto) { return DictationDestination{}; });
        QVERIFY(!engine.start());
        QVERIFY(!engine.unavailableReason().isEmpty());
        // This tests for an empty optional, that is, an unknown key state; an optional holding
        // false would fail here.
        QVERIFY(!engine.isHotkeyHeld());
    }

    void keyTable()
    {
        QCOMPARE(hotkeyKeyCode(Hotkey::rightControl), 97);
        // X11 keycodes are the Linux input codes plus 8, so 97 becomes 105. The smallest X11
        // keycode is 8, which leaves 0 free to mean that there is none.
        QCOMPARE(hotkeyX11KeyCode(Hotkey::rightControl), 105);
        QCOMPARE(hotkeyX11KeyCode(Hotkey::fn), 0);
        QVERIFY(hotkeyIsFunctionKey(Hotkey::f5) && !hotkeyIsFunctionKey(Hotkey::fn));
        QCOMPARE(hotkeyDisplayName(Hotkey::leftOption), QStringLiteral("Left Alt"));
        QCOMPARE(hotkeyDisplayName(Hotkey::f12), QStringLiteral("F12"));
        QCOMPARE(hotkeySymbol(Hotkey::rightCommand), QStringLiteral("Super"));
    }
};

QTEST_GUILESS_MAIN(TestHotkeyEngine)
#include "test_hotkey_engine.moc"
