// The history files after the program is killed (SIGKILL) between their writes, then started
// again on the same data folder: they describe one history, the one before the change or the one
// after it, never a mix. The program here is this test itself, started again as a child that
// makes the change and stops at the chosen moment until it is killed.
#include "settings/history_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

const QString kChildFlag = QStringLiteral("--history-child");

qint64 sum(const HistoryStore::WordCounts &counts)
{
    qint64 total = 0;
    for (qint64 words : counts)
        total += words;
    return total;
}

qint64 entryWords(const QList<HistoryEntry> &entries)
{
    qint64 total = 0;
    for (const HistoryEntry &entry : entries)
        total += entry.words;
    return total;
}

// The child: makes `operation` ("take" or "wipe") on `folder` and stops before step `stop`
// (counting the journal's write, each file's write and the journal's removal from 1).
int runChild(const QString &folder, const QString &operation, int stop)
{
    HistoryStore store(folder);
    store.waitUntilLoaded();
    std::atomic<int> step = 0;
    const auto reached = [&] {
        if (++step != stop)
            return;
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        for (;;)
            ::pause(); // until the parent kills this process
    };
    store.writer().setBeforeJournal([&](HistoryWriter::JournalStep) { reached(); });
    store.writer().setBeforeAccess([&](HistoryWriter::File, HistoryWriter::Access access) {
        if (access == HistoryWriter::Access::write)
            reached();
    });
    if (operation == QLatin1String("take"))
        store.add(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("six more words for the history"), 6,
                  QDateTime::currentDateTime());
    else
        store.clear(false);
    store.flush();
    std::fputs("done\n", stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestHistoryKillRestart : public QObject {
    Q_OBJECT

private slots:
    void filesAgreeAfterAKillBetweenTheirWrites_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("stop");
        // A take of an existing history writes three files, a wipe four; each behind the
        // journal and before its removal.
        for (int stop = 1; stop <= 6; ++stop)
            QTest::addRow("take, killed before step %d", stop) << QStringLiteral("take") << stop;
        for (int stop = 1; stop <= 7; ++stop)
            QTest::addRow("wipe, killed before step %d", stop) << QStringLiteral("wipe") << stop;
    }
    void filesAgreeAfterAKillBetweenTheirWrites()
    {
        QFETCH(QString, operation);
        QFETCH(int, stop);
        QTemporaryDir dir;
        {
            HistoryStore store(dir.path());
            store.waitUntilLoaded();
            store.add(QStringLiteral("firefox"), QStringLiteral("hello there"), 2, QDateTime::currentDateTime());
            store.add(QStringLiteral("code"), QStringLiteral("three words here"), 3, QDateTime::currentDateTime());
            store.flush();
        }

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {kChildFlag, dir.path(), operation, QString::number(stop)});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QByteArray said;
        while (!said.contains('\n') && child.waitForReadyRead(30000))
            said += child.readAll();
        const bool held = said.startsWith("held");
        if (held) {
            child.kill(); // SIGKILL: nothing of the program runs after this
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(said, QByteArray("done\n"));
            QVERIFY(child.waitForFinished(10000));
        }

        // Started again on the same folder.
        HistoryStore again(dir.path());
        again.waitUntilLoaded();
        const qint64 words = entryWords(again.entries());
        QCOMPARE(again.totalWords(), words);
        QCOMPARE(sum(again.appWords()), words);
        if (again.entries().isEmpty())
            QVERIFY(!again.firstEntry());
        else
            QCOMPARE(again.firstEntry(), std::optional(again.entries().last()));
        const qint64 before = 5;
        const qint64 after = operation == QLatin1String("take") ? 11 : 0;
        QVERIFY2(words == before || words == after, qPrintable(QString::number(words)));
        if (!held)
            QCOMPARE(words, after);
        again.flush();
        QVERIFY(!QFile::exists(dir.filePath(QLatin1String(HistoryWriter::journalName))));

        // What the start settled is on disk as well.
        HistoryStore third(dir.path());
        third.waitUntilLoaded();
        QCOMPARE(third.entries(), again.entries());
        QCOMPARE(third.dailyWords(), again.dailyWords());
        QCOMPARE(third.appWords(), again.appWords());
    }
};

int main(int argc, char **argv)
{
    if (argc == 5 && QString::fromLocal8Bit(argv[1]) == kChildFlag) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    }
    QCoreApplication app(argc, argv);
    TestHistoryKillRestart test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_history_kill_restart.moc"
