#include "dashboard/history_actions.h"
#include "dictation/app_controller.h"
#include "settings/history_store.h"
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
