#include "dashboard/history_actions.h"
#include "dictation/app_controller.h"
#include "settings/history_store.h"
#include "dictation/hud/hud_controller.h"
#include "support/controller_harness.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"

#include <QTest>

// What the dictation controller does with the history files: a take's history written in the
// background, told to the user when it cannot be, and written before the controller ends.
class TestHistorySaving : public QObject {
    Q_OBJECT

private slots:
    void aTakeWhoseHistoryCannotBeSavedSaysSo()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        const QString words = QStringLiteral("many words ").repeated(800);
        h.speech->setDefaultText(words);
        {
            FileSizeLimit limit(4096); // history.json would be larger; the other files are not
            h.dictate();
            ControllerHarness::settle();
            h->historyStore().flush();
        }
        QCOMPARE(h->historyStore().entries().size(), 1); // kept for this session
        QCOMPARE(fileContents(h.dataFolder() + QStringLiteral("/history.json")), QByteArray("<missing>"));
        QVERIFY(h->lastError());
        QVERIFY2(h->lastError()->startsWith(QStringLiteral("history.json could not be saved")),
                 qPrintable(*h->lastError()));
    }

    // A history that cannot be saved is told where the user looks, the pill's result and the
    // menu's error line, and stays told through the next takes until a save succeeds.
    void aFailedHistorySaveStaysToldUntilASaveSucceeds()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        QList<HUDControllerState> shown;
        connect(&h->hud(), &HUDController::presented, this, [&shown](const HUDControllerState &state) { shown.append(state); });
        const auto resultTexts = [&shown] {
            QStringList texts;
            for (const HUDControllerState &state : std::as_const(shown)) {
                if (state.kind == HUDControllerState::Kind::result)
                    texts.append(state.text);
            }
            return texts;
        };
        {
            FileSizeLimit limit(4096);
            h.speech->setDefaultText(QStringLiteral("many words ").repeated(800));
            h.dictate();
            ControllerHarness::settle();
            h->historyStore().flush();
            ControllerHarness::settle();
            QVERIFY(h->historyStore().saveFailing());
            QVERIFY(resultTexts().contains(AppController::historyUnsavedNotice()));

            // The next take starts and ends: the failure is still shown, and its result says so.
            shown.clear();
            h.speech->setDefaultText(QStringLiteral("more words ").repeated(800));
            h.dictate();
            ControllerHarness::settle();
            h->historyStore().flush();
            ControllerHarness::settle();
            QVERIFY(h->lastError());
            QVERIFY2(h->lastError()->contains(QStringLiteral("could not be saved")), qPrintable(*h->lastError()));
            const QStringList texts = resultTexts();
            QVERIFY(!texts.isEmpty());
            QVERIFY2(texts.first().endsWith(AppController::historyUnsavedShortNotice()), qPrintable(texts.first()));
        }
        h.speech->setDefaultText(QStringLiteral("short again"));
        h.dictate();
        ControllerHarness::settle();
        h->historyStore().flush();
        ControllerHarness::settle();
        QVERIFY(!h->historyStore().saveFailing());
        QVERIFY(!h->lastError());
        QCOMPARE(h->historyStore().entries().size(), 3);
    }

    // Ending the controller (quitting) right after a take and a wipe leaves an empty history.
    void quittingRightAfterAWipeLeavesItEmpty()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.speech->setDefaultText(QStringLiteral("soon gone"));
        h.dictate();
        ControllerHarness::settle();
        QCOMPARE(h->historyStore().entries().size(), 1);
        HistoryActions::wipe(h->historyStore(), h->usageCounters(), false, {});
        h.destroyController();
        QCOMPARE(fileContents(h.dataFolder() + QStringLiteral("/history.json")), QByteArray("[]"));
        QCOMPARE(fileContents(h.dataFolder() + QStringLiteral("/stats.json")), QByteArray("{}"));
        QCOMPARE(fileContents(h.dataFolder() + QStringLiteral("/first_entry.json")), QByteArray("null"));
    }
};

QTEST_GUILESS_MAIN(TestHistorySaving)
#include "test_history_saving.moc"
