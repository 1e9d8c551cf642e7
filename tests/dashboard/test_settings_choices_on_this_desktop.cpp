/*
 * Checks how the settings describe choices that this desktop cannot honour. The hotkey cases fill
 * a DesktopCapabilities by hand, so the result depends on the described session and not on the
 * machine running the test. Two answers are kept apart: a key that never arrives is unavailable,
 * while a key that cannot be a desktop shortcut can still be chosen but carries a mark. In both,
 * an empty reason means there is nothing to say. The speech model case checks which engines are
 * listed and how a stored one is shown.
 */
#include "dashboard/settings/settings_choices.h"
#include "platform/dictation_command.h"

#include <QTest>

// Choices that cannot work on this desktop are not offered as if they could: the Fn key where
// X11 never delivers it, the experimental engine that does not run on Linux. A stored setting
// that names one still reads as what it is.
class TestSettingsChoicesOnThisDesktop : public QObject {
    Q_OBJECT

private slots:
    // Fn is refused on X11 just while the keyboards cannot be read directly; with readable input
    // devices it works there too. Right Ctrl needs no such access.
    void aKeyTheDesktopNeverDeliversSaysWhy_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("session");
        QTest::addColumn<bool>("inputReadable");
        QTest::addColumn<bool>("available");
        // The session travels through the data table as an int, which needs no metatype of its
        // own, and is cast back in the test.
        const int x11 = int(DesktopCapabilities::Session::x11);
        const int wayland = int(DesktopCapabilities::Session::wayland);
        QTest::newRow("Fn on X11") << QStringLiteral("fn") << x11 << false << false;
        QTest::newRow("Fn on X11 with the keyboards readable") << QStringLiteral("fn") << x11 << true << true;
        QTest::newRow("Fn on Wayland with the keyboards readable") << QStringLiteral("fn") << wayland << true << true;
        QTest::newRow("Right Ctrl on X11") << QStringLiteral("rightControl") << x11 << false << true;
    }
    void aKeyTheDesktopNeverDeliversSaysWhy()
    {
        QFETCH(QString, key);
        QFETCH(int, session);
        QFETCH(bool, inputReadable);
        QFETCH(bool, available);
        const auto hotkey = fromRaw<Hotkey>(key);
        // Stops here if the raw name is not a known key, because the optional is dereferenced
        // below.
        QVERIFY(hotkey);
        DesktopCapabilities desktop;
        desktop.session = DesktopCapabilities::Session(session);
        desktop.inputDevicesReadable = inputReadable;
        const QString reason = SettingsChoices::hotkeyUnavailableReason(*hotkey, desktop);
        // The reason doubles as the availability flag, so it must be empty for a key that works.
        QCOMPARE(reason.isEmpty(), available);
        if (!available) {
            QVERIFY(reason.contains(QStringLiteral("never reaches X11")));
            // The label is written out for Fn because the one unavailable row uses that key;
            // another such row would need its own text.
            QCOMPARE(SettingsChoices::unavailableHotkeyLabel(*hotkey), QStringLiteral("Fn \u2014 not available here"));
        }
    }

    // The mark needs three things together: Wayland, the shortcut portal, and a modifier or Fn
    // instead of a function key. The last three rows each take one of them away and expect no
    // mark.
    void aKeyNoDesktopShortcutCanBeIsMarkedWhereTheShortcutCarriesTheKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("session");
        QTest::addColumn<bool>("shortcutPortal");
        QTest::addColumn<bool>("marked");
        const int x11 = int(DesktopCapabilities::Session::x11);
        const int wayland = int(DesktopCapabilities::Session::wayland);
        QTest::newRow("Right Ctrl, Wayland with the shortcut portal")
            << QStringLiteral("rightControl") << wayland << true << true;
        QTest::newRow("Fn, Wayland with the shortcut portal") << QStringLiteral("fn") << wayland << true << true;
        QTest::newRow("Left Super, Wayland with the shortcut portal")
            << QStringLiteral("leftCommand") << wayland << true << true;
        QTest::newRow("Right Alt, Wayland with the shortcut portal")
            << QStringLiteral("rightOption") << wayland << true << true;
        QTest::newRow("F9, Wayland with the shortcut portal") << QStringLiteral("f9") << wayland << true << false;
        QTest::newRow("Right Ctrl, Wayland without the portal")
            << QStringLiteral("rightControl") << wayland << false << false;
        // The portal is present here as well, so it is the X11 session that removes the mark.
        QTest::newRow("Right Ctrl on X11") << QStringLiteral("rightControl") << x11 << true << false;
    }
    void aKeyNoDesktopShortcutCanBeIsMarkedWhereTheShortcutCarriesTheKey()
    {
        QFETCH(QString, key);
        QFETCH(int, session);
        QFETCH(bool, shortcutPortal);
        QFETCH(bool, marked);
        const auto hotkey = fromRaw<Hotkey>(key);
        QVERIFY(hotkey);
        DesktopCapabilities desktop;
        desktop.session = DesktopCapabilities::Session(session);
        desktop.globalShortcutsPortal = shortcutPortal;
        const QString reason = SettingsChoices::hotkeyNotADesktopShortcutReason(*hotkey, desktop);
        QCOMPARE(!reason.isEmpty(), marked);
        // Still a key that can be chosen: nothing about it is unavailable.
        QVERIFY(SettingsChoices::hotkeyUnavailableReason(*hotkey, desktop).isEmpty() || *hotkey == Hotkey::fn);
        // The text has to name the key, offer keys that do work, and give the command to bind
        // instead.
        if (marked) {
            QVERIFY2(reason.startsWith(hotkeyDisplayName(*hotkey)
                                       + QStringLiteral(" alone cannot be a desktop shortcut here")),
                     qPrintable(reason));
            QVERIFY(reason.contains(QStringLiteral("F5\u2013F12")));
            // In full: the desktop's shortcuts need not have the program on their PATH.
            const QString command = dictationStepCommandLine(DictationCommand::toggle);
            QVERIFY(command.endsWith(QLatin1String("vantelo-dictation-step toggle")));
            // The quotes are part of the check: they show where the command starts and ends inside
            // the sentence.
            QVERIFY2(reason.contains(QLatin1Char('"') + command + QLatin1Char('"')), qPrintable(reason));
        }
        // The label is appended to whatever text it is given, so the two spaces and the default
        // note come through unchanged.
        QCOMPARE(SettingsChoices::notADesktopShortcutLabel(QStringLiteral("Right Ctrl  (default)")),
                 QStringLiteral("Right Ctrl  (default) \u2014 not a desktop shortcut here"));
    }

    void theExperimentalEngineIsNotOffered()
    {
        // With an ordinary model stored, the list has four entries and the experimental engine is
        // not among them.
        const auto options = SettingsChoices::speechModelOptions(QStringLiteral("tiny"));
        QStringList ids;
        for (const auto &option : options)
            ids << option.id;
        QCOMPARE(ids,
                 (QStringList{QStringLiteral("tiny"), QStringLiteral("small"), QStringLiteral("medium"),
                              QStringLiteral("large-v3-v20240930")}));

        // Stored by an earlier version, it still reads as the engine it is, and why it does not run.
        const auto stored = SettingsChoices::speechModelOptions(QStringLiteral("sibilo"));
        // The stored engine is put in front of the usual four, giving five. Without it the current
        // setting would have no matching entry in the list.
        QCOMPARE(stored.size(), 5);
        QCOMPARE(stored.first().id, QStringLiteral("sibilo"));
        QCOMPARE(stored.first().label, QStringLiteral("Sibilo (Beta) \u2014 not available on Linux"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsChoicesOnThisDesktop)
#include "test_settings_choices_on_this_desktop.moc"
