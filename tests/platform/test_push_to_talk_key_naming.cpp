// Every text that names the push-to-talk key names what the user presses: the key chosen in
// Settings, or where the desktop delivers the key (a compositor binding, a portal shortcut) the
// shortcut bound there.
#include "dashboard/dashboard_formatters.h"
#include "onboarding/ink_fill.h"
#include "platform/dictation_command.h"
#include "platform/push_to_talk_key_naming.h"
#include "shell/menu_content_model.h"

#include <QSignalSpy>
#include <QtTest>

using Source = PushToTalkKeyNaming::Source;
// Lets the enum travel through the QVariant columns of the data table.
Q_DECLARE_METATYPE(Source)

class TestPushToTalkKeyNaming : public QObject {
    Q_OBJECT

    static void reset()
    {
        // The naming object lives as long as the process, so a source or description set by one
        // test would colour the texts of the next. Only these two values are put back; what the
        // object noted about arrived steps is not.
        PushToTalkKeyNaming::shared().setSource(Source::settingsKey);
        PushToTalkKeyNaming::shared().setShortcutDescription({});
    }

private slots:
    void cleanup() { reset(); }

    // The chip and menu columns are compared whole, while home and history are only the beginnings
    // of longer texts. That is why some rows stop at "anywhere".
    void textsNameTheKeyInUse_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("home"); // the dashboard's first words before any take
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("menu");
        QTest::newRow("own key") << Source::settingsKey << ""
                                 << "Ctrl"
                                 << "Hold Right Ctrl anywhere and talk."
                                 << "Hold Right Ctrl anywhere and say hello."
                                 << "Hold Right Ctrl to dictate";
        // A description left over from a portal must not show while the key comes from Settings:
        // "F9" is set, yet the texts say Right Ctrl.
        QTest::newRow("own key, a portal's words ignored") << Source::settingsKey << "F9"
                                                           << "Ctrl"
                                                           << "Hold Right Ctrl anywhere"
                                                           << "Hold Right Ctrl anywhere"
                                                           << "Hold Right Ctrl to dictate";
        QTest::newRow("compositor binding") << Source::compositorBinding << ""
                                            << "Shortcut"
                                            << "Hold your shortcut anywhere and talk."
                                            << "Hold your shortcut anywhere and say hello."
                                            << "Hold your shortcut to dictate";
        // The spaces around the description are deliberate: the texts must show it trimmed, as
        // "Ctrl+Space".
        QTest::newRow("portal, trigger described") << Source::portalShortcut << " Ctrl+Space "
                                                   << "Ctrl+Space"
                                                   << "Hold Ctrl+Space anywhere and talk."
                                                   << "Hold Ctrl+Space anywhere"
                                                   << "Hold Ctrl+Space to dictate";
        // Without a description there is no key to name, so the texts fall back to the same words
        // as for a compositor binding.
        QTest::newRow("portal, trigger not told") << Source::portalShortcut << ""
                                                  << "Shortcut"
                                                  << "Hold your shortcut anywhere"
                                                  << "Hold your shortcut anywhere"
                                                  << "Hold your shortcut to dictate";
    }
    void textsNameTheKeyInUse()
    {
        QFETCH(Source, source);
        QFETCH(QString, description);
        QFETCH(QString, chip);
        QFETCH(QString, home);
        QFETCH(QString, history);
        QFETCH(QString, menu);
        PushToTalkKeyNaming &naming = PushToTalkKeyNaming::shared();
        naming.setSource(source);
        naming.setShortcutDescription(description);

        QCOMPARE(naming.chipLabel(Hotkey::rightControl), chip);
        QVERIFY2(DashboardText::timeBackSubtitle(0, Hotkey::rightControl, std::nullopt).startsWith(home),
                 qPrintable(DashboardText::timeBackSubtitle(0, Hotkey::rightControl, std::nullopt)));
        QVERIFY(DashboardText::historyEmptyMessage(Hotkey::rightControl).startsWith(history));
        // Only listening and the hotkey are set; the other fields keep their defaults, so the hint
        // comes out as the plain "Hold ..." line.
        MenuSnapshot snapshot;
        snapshot.isListening = true;
        snapshot.settings.hotkey = Hotkey::rightControl;
        QCOMPARE(MenuContent::hintLine(snapshot), menu);
    }

    // Only the chosen side of a modifier starts a take: every sentence says which side, as
    // Settings does, while the pill's small chip keeps the short label.
    void sentencesNameTheSideOfTheKey_data()
    {
        // The enumerators say Option and Command, but the names expected on screen are Alt and
        // Super.
        QTest::addColumn<Hotkey>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("Right Ctrl") << Hotkey::rightControl << "Right Ctrl";
        QTest::newRow("Left Alt") << Hotkey::leftOption << "Left Alt";
        QTest::newRow("Right Super") << Hotkey::rightCommand << "Right Super";
        QTest::newRow("F9") << Hotkey::f9 << "F9";
    }
    void sentencesNameTheSideOfTheKey()
    {
        QFETCH(Hotkey, key);
        QFETCH(QString, name);
        // Compared whole, unlike in the table above, so a change to the wording of the sentence
        // has to be made here too.
        QCOMPARE(DashboardText::timeBackSubtitle(0, key, std::nullopt),
                 "Hold " + name + " anywhere and talk. This is where the time you get back shows up.");
        QCOMPARE(DashboardText::historyEmptyMessage(key), "Hold " + name + " anywhere and say hello.");
        QCOMPARE(tryItKeyGlyph(key), name);
        QCOMPARE(tryItKeyName(key), name);
        // The chip leaves out the side: for Right Ctrl the sentences say "Right Ctrl" and the chip
        // says "Ctrl". This holds while the source is settingsKey, which cleanup() restores after
        // each test.
        QCOMPARE(PushToTalkKeyNaming::shared().chipLabel(key), hotkeySymbol(key));
    }

    void fnKeepsItsLowerCaseName()
    {
        QCOMPARE(PushToTalkKeyNaming::shared().chipLabel(Hotkey::fn), QStringLiteral("fn"));
    }

    // Relies on no step having been posted earlier in this process, since reset() does not clear
    // that note. The changed signal counts news, not steps: press makes it 1, release leaves it at
    // 1, the first toggle makes it 2, and the second toggle adds nothing.
    void aStepFromABindingIsNotedOnce()
    {
        PushToTalkKeyNaming &naming = PushToTalkKeyNaming::shared();
        QSignalSpy changed(&naming, &PushToTalkKeyNaming::changed);
        QVERIFY(!naming.stepsArrived());
        // The checks follow with no turn of the event loop between, so a posted step has to reach
        // the naming object before post returns.
        DictationCommandChannel::shared().post(DictationCommand::press);
        DictationCommandChannel::shared().post(DictationCommand::release);
        QVERIFY(naming.stepsArrived());
        QVERIFY(!naming.stepsToggle());
        QCOMPARE(changed.size(), 1);
        // A desktop's custom shortcut sends toggles: the key is pressed to start and to stop.
        DictationCommandChannel::shared().post(DictationCommand::toggle);
        DictationCommandChannel::shared().post(DictationCommand::toggle);
        QVERIFY(naming.stepsToggle());
        QCOMPARE(changed.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestPushToTalkKeyNaming)
#include "test_push_to_talk_key_naming.moc"
