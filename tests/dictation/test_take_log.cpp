// A take leaves one log line per step (the key, the recording, the destination's verdicts, the
// transcription, the cleanup route and its result, the delivery), and none of them holds the
// words that were dictated or the words the cleanup wrote. The desktop portals that carry the key
// and the paste log every answer (and every failure or silence) the same way, never a token.
#include "dictation/app_controller.h"
#include "platform/linux/portal_global_shortcuts_key_source.h"
#include "platform/linux/portal_remote_desktop_keyboard.h"
#include "support/controller_harness.h"
#include "support/portal_double.h"
#include "support/private_bus.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

QMutex linesLock;
QStringList lines;
QtMessageHandler previousHandler = nullptr;

void keepVanteloLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category).startsWith("app.vantelo.")) {
        QMutexLocker locker(&linesLock);
        lines << QStringLiteral("%1 %2: %3")
                     .arg(QString::fromLatin1(context.category),
                          type == QtInfoMsg ? QStringLiteral("info") : QStringLiteral("other"), message);
    }
    previousHandler(type, context, message);
}

QStringList takenLines()
{
    QMutexLocker locker(&linesLock);
    return std::exchange(lines, {});
}

// Every expected part is in some info line, and no line holds any of the secrets.
void verifyLines(const QStringList &log, const QStringList &expected, const QStringList &secrets)
{
    const QString all = log.join(QLatin1Char('\n'));
    for (const QString &part : expected) {
        const auto found
            = std::find_if(log.begin(), log.end(), [&](const QString &line) { return line.contains(part); });
        QVERIFY2(found != log.end(), qPrintable(QStringLiteral("no line with \"%1\" in:\n%2").arg(part, all)));
        // The steps are info lines, not debug ones a default set-up hides.
        QVERIFY2(found->contains(QLatin1String(" info: ")), qPrintable(*found));
    }
    for (const QString &line : log) {
        for (const QString &secret : secrets)
            QVERIFY2(!line.contains(secret, Qt::CaseInsensitive), qPrintable(line));
    }
}

const QString spoken = QStringLiteral("meet me at the blue lagoon");
const QString cleaned = QStringLiteral("Meet me at the blue lagoon.");

} // namespace

class TestTakeLog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As a user turns it on; info lines must come with it.
        QLoggingCategory::setFilterRules(QStringLiteral("app.vantelo.*=true"));
        previousHandler = qInstallMessageHandler(keepVanteloLines);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void aTakeLeavesItsStepsButNotItsWords_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("focusMoves");
        QTest::addColumn<QStringList>("expected");

        const QStringList common{
            "controller info: push-to-talk: Right Ctrl through",
            "controller info: key press: Right Ctrl",
            "recording started for",
            "destination at the press: verified text field (entry)",
            "controller info: key release: Right Ctrl",
            "recording stopped after 1.00 s, 16000 samples",
            "transcription started",
            "transcription finished, 26 characters",
        };
        QTest::newRow("raw, pasted") << "none" << false
                                     << common
                + QStringList{"destination at the release: verified text field (entry), unchanged at release",
                              "cleanup route: none (raw transcript)", "delivery: paste by",
                              "paste dispatched; clipboard restored"};
        QTest::newRow("cleaned, pasted") << "openai" << false
                                         << common
                + QStringList{"cleanup route: openai", "cleanup result: cleaned text",
                              "paste dispatched; clipboard restored"};
        QTest::newRow("focus moved") << "none" << true
                                     << common
                + QStringList{"destination at the release: refused: focus changed",
                              "focus changed (the focus moved from /window /field to /window /other",
                              "paste refused: focus changed; waiting in Review results"};
    }

    void aTakeLeavesItsStepsButNotItsWords()
    {
        QFETCH(QString, backend);
        QFETCH(bool, focusMoves);
        QFETCH(QStringList, expected);

        Settings settings = ControllerHarness::defaultSettings();
        settings.hotkey = Hotkey::rightControl;
        if (backend == QLatin1String("openai"))
            settings.setBackend(Backend::openai);
        takenLines();
        ControllerHarness h(settings);
        h.speech->setDefaultText(spoken);
        if (h.provider)
            h.provider->queueText(cleaned);
        QVERIFY(h->startListening());
        h.press();
        h.speak(1.0);
        if (focusMoves)
            h.desktop.focus = FakeDestinationProbes::textField(QStringLiteral("/window"), QStringLiteral("/other"));
        h.release();
        QVERIFY(h.waitUntilIdle());
        QCOMPARE(h->lifecycle().pending.size(), 1);

        // Every word of a take is private, in any case.
        verifyLines(takenLines(), expected, {spoken, cleaned, QStringLiteral("lagoon")});
    }

    // The portals' answers, as the key and the paste get them on GNOME and KDE: each request's
    // outcome with its time, what was bound and granted, the restore token only by its length, a
    // key event the portal refused, a question never answered and one the user declined.
    void thePortalsAnswersAreLogged()
    {
        PrivateBus bus;
        QVERIFY(bus.isValid());
        PortalDouble portal(bus.connect(QStringLiteral("portal")));
        QVERIFY(portal.serve());
        takenLines();

        PortalGlobalShortcutsKeySource shortcut(bus.connect(QStringLiteral("shortcut")));
        QVERIFY(shortcut.start(Hotkey::f9));
        QTRY_VERIFY(shortcut.isBound());

        QString stored;
        const PortalRemoteDesktopKeyboard::TokenStore tokens{[&] { return stored; },
                                                             [&](const QString &token) { stored = token; }};
        PortalRemoteDesktopKeyboard keyboard(tokens, bus.connect(QStringLiteral("keyboard")), nullptr, {1000, 1000});
        QSignalSpy started(&keyboard, &PortalRemoteDesktopKeyboard::started);
        keyboard.start();
        QTRY_COMPARE(started.size(), 1);
        QVERIFY(started[0][0].toBool());
        QCOMPARE(stored, QStringLiteral("token-1"));
        portal.keysFail = true;
        QVERIFY(keyboard.paste(PasteShortcut::ctrlV));
        QTRY_VERIFY(!keyboard.isTyping());

        // Another start of the program: the approval is never answered, then declined.
        PortalRemoteDesktopKeyboard unanswered(tokens, bus.connect(QStringLiteral("unanswered")), nullptr,
                                               {1000, 1000});
        QSignalSpy unansweredStarted(&unanswered, &PortalRemoteDesktopKeyboard::started);
        portal.answerDelayMs.insert(QStringLiteral("Start"), PortalDouble::never);
        unanswered.start();
        QTRY_COMPARE_WITH_TIMEOUT(unansweredStarted.size(), 1, 20000);
        portal.answerDelayMs.clear();
        portal.startResponse = 1;
        unanswered.start();
        QTRY_COMPARE(unansweredStarted.size(), 2);
        portal.failing << QStringLiteral("CreateSession");
        unanswered.start();
        QTRY_COMPARE(unansweredStarted.size(), 3);

        verifyLines(takenLines(),
                    {"portal info: GlobalShortcuts.CreateSession: success after",
                     "GlobalShortcuts.BindShortcuts: success after",
                     "shortcut info: Global shortcut portal: BindShortcuts lists push-to-talk (F9)",
                     "portal info: RemoteDesktop.CreateSession: success after",
                     "RemoteDesktop.SelectDevices: success after", "RemoteDesktop.Start: success after",
                     "RemoteDesktop session: devices 1 (keyboard), restore token: 7 characters",
                     "RemoteDesktop.NotifyKeyboardKeysym Control_L down failed: org.freedesktop.portal.Error.Failed",
                     "RemoteDesktop.NotifyKeyboardKeysym Control_L up failed",
                     "RemoteDesktop.Start: no answer within 1.0 s", "RemoteDesktop.Start: cancelled by the user after",
                     "RemoteDesktop.CreateSession: the call failed after"},
                    {QStringLiteral("token-1"), QStringLiteral("token-2"), QStringLiteral("token-3")});
    }
};

QTEST_GUILESS_MAIN(TestTakeLog)
#include "test_take_log.moc"
