#include "dashboard/history_actions.h"
#include "dictation/app_controller.h"
#include "dictation/hud/hud_controller.h"
#include "settings/history_store.h"
#include "support/controller_harness.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/tmpfs_mount.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const QString pastedWords = QStringLiteral("the words that were pasted");

// Run as a program of its own (this one, started with --take-until-killed): one take pasted
// into the harness's text field; the line "pasted <data folder>" goes out as the paste keystroke
// does. "hold" stops the program right there, "go" lets the take run on; then it waits for its
// kill.
int takeUntilKilled(const QString &mode)
{
    ControllerHarness h;
    if (!h->startListening())
        return 1;
    h.speech->setDefaultText(pastedWords);
    const bool hold = mode == QLatin1String("hold");
    const QByteArray line = "pasted " + QFile::encodeName(h.dataFolder()) + "\n";
    h.pasteboard->onKeystroke([line, hold] {
        ::write(STDOUT_FILENO, line.constData(), size_t(line.size()));
        while (hold)
            ::pause();
    });
    h.dictate();
    for (;;)
        ::pause();
}

// The take's result texts the pill showed.
QStringList resultTextsOf(const QList<HUDControllerState> &shown)
{
    QStringList texts;
    for (const HUDControllerState &state : shown) {
        if (state.kind == HUDControllerState::Kind::result)
            texts.append(state.text);
    }
    return texts;
}

} // namespace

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
            h.historyStore().flush();
        }
        QCOMPARE(h.historyStore().entries().size(), 1); // kept for this session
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
        connect(&h->hud(), &HUDController::presented, this,
                [&shown](const HUDControllerState &state) { shown.append(state); });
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
            h.historyStore().flush();
            ControllerHarness::settle();
            QVERIFY(h.historyStore().saveFailing());
            QVERIFY(resultTexts().contains(AppController::historyUnsavedNotice()));

            // The next take starts and ends: the failure is still shown, and its result says so.
            shown.clear();
            h.speech->setDefaultText(QStringLiteral("more words ").repeated(800));
            h.dictate();
            ControllerHarness::settle();
            h.historyStore().flush();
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
        h.historyStore().flush();
        ControllerHarness::settle();
        QVERIFY(!h.historyStore().saveFailing());
        QVERIFY(!h->lastError());
        QCOMPARE(h.historyStore().entries().size(), 3);
    }

    // A take pasted onto a full disk says that its history is not saved, and the history is
    // written at quit once the disk has room again.
    void aTakeOnAFullDiskIsToldAndSavedAtQuit()
    {
        TmpfsMount disk(2 * 1024 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.error()));
        const QByteArray previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(disk.path()));
        std::optional<ControllerHarness> harness(std::in_place);
        qputenv("TMPDIR", previousTemp);
        ControllerHarness &h = *harness;
        QVERIFY(h.dataFolder().startsWith(disk.path()));
        QVERIFY(h->startListening());
        h.speech->setDefaultText(QStringLiteral("kept from the start"));
        h.dictate();
        ControllerHarness::settle();
        h.historyStore().flush();
        QList<HUDControllerState> shown;
        connect(&h->hud(), &HUDController::presented, this,
                [&shown](const HUDControllerState &state) { shown.append(state); });

        QVERIFY(disk.fill());
        h.speech->setDefaultText(pastedWords);
        h.dictate();
        ControllerHarness::settle();
        QCOMPARE(h.pasteboard->keystrokes().size(), 2); // pasted all the same
        // Told as when it happens between takes, and again in the take's result.
        const QStringList texts = resultTextsOf(shown);
        QVERIFY2(texts.contains(AppController::historyUnsavedNotice()), qPrintable(texts.join(u'|')));
        QVERIFY2(!texts.isEmpty() && texts.last().startsWith(QStringLiteral("Raw transcript"))
                     && texts.last().endsWith(AppController::historyUnsavedShortNotice()),
                 qPrintable(texts.join(u'|')));
        QVERIFY(h.historyStore().saveFailing());
        QVERIFY(h->lastError() && h->lastError()->contains(QStringLiteral("could not be saved")));
        QVERIFY(!fileContents(h.dataFolder() + QStringLiteral("/history.json")).contains(pastedWords.toUtf8()));

        // Room again, and Vantelo quits before another take: the take is written on the way out.
        disk.room();
        h.destroyController();
        const QByteArray history = fileContents(h.dataFolder() + QStringLiteral("/history.json"));
        QVERIFY2(history.contains(pastedWords.toUtf8()), history.constData());
        QVERIFY(history.contains("kept from the start"));
        QVERIFY(fileContents(h.dataFolder() + QStringLiteral("/stats.json")) != QByteArray("<missing>"));
        harness.reset();
    }

    // What was pasted is in the history files before the paste goes out: a kill -9 at the
    // keystroke or right after it loses nothing.
    void aKillRightAfterThePasteKeepsTheTake_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("killed at the keystroke") << QStringLiteral("hold");
        QTest::newRow("killed as soon as the keystroke is seen") << QStringLiteral("go");
    }

    void aKillRightAfterThePasteKeepsTheTake()
    {
        QFETCH(QString, mode);
        QTemporaryDir temporary;
        QProcess take;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        take.setProcessEnvironment(environment);
        take.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        take.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--take-until-killed"), mode});
        QVERIFY(take.waitForStarted());
        QByteArray line;
        while (!line.endsWith('\n') && take.state() == QProcess::Running) {
            if (take.waitForReadyRead(10000) || take.bytesAvailable())
                line += take.readLine();
            else
                break;
        }
        QVERIFY2(::kill(pid_t(take.processId()), SIGKILL) == 0, "the take's program is gone before its kill");
        QVERIFY(take.waitForFinished(10000));
        QCOMPARE(take.exitStatus(), QProcess::CrashExit);
        QVERIFY2(line.startsWith("pasted "), line.constData());
        const QString folder = QFile::decodeName(line.mid(7).trimmed());

        // The next start reads what the killed program left.
        HistoryStore history(folder);
        history.waitUntilLoaded();
        QCOMPARE(history.entries().size(), 1);
        QCOMPARE(history.entries().first().text, pastedWords);
        QCOMPARE(history.totalWords(), 5);
        QVERIFY(history.firstEntry());
    }

    // Ending the controller (quitting) right after a take and a wipe leaves an empty history.
    void quittingRightAfterAWipeLeavesItEmpty()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.speech->setDefaultText(QStringLiteral("soon gone"));
        h.dictate();
        ControllerHarness::settle();
        QCOMPARE(h.historyStore().entries().size(), 1);
        HistoryActions::wipe(h.historyStore(), h.usageCounters(), false, {});
        h.destroyController();
        QCOMPARE(fileContents(h.dataFolder() + QStringLiteral("/history.json")), QByteArray("[]"));
        QCOMPARE(fileContents(h.dataFolder() + QStringLiteral("/stats.json")), QByteArray("{}"));
        QCOMPARE(fileContents(h.dataFolder() + QStringLiteral("/first_entry.json")), QByteArray("null"));
    }
};

int main(int argc, char *argv[])
{
    // Before any thread: the full-disk case mounts a small file system of its own.
    TmpfsMount::enterOwnNamespace();
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--take-until-killed") == 0)
        return takeUntilKilled(QString::fromLatin1(argv[2]));
    TestHistorySaving test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_history_saving.moc"
