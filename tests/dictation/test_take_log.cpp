// A take leaves one log line per step (the key, the recording, the destination's verdicts, the
// transcription, the cleanup route and its result, the delivery), and none of them holds the
// words that were dictated or the words the cleanup wrote.
#include "dictation/app_controller.h"
#include "support/controller_harness.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QTest>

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
                                     << common + QStringList{"destination at the release: verified text field (entry), unchanged at release",
                                                             "cleanup route: none (raw transcript)",
                                                             "delivery: paste by", "paste dispatched; clipboard restored"};
        QTest::newRow("cleaned, pasted") << "openai" << false
                                         << common + QStringList{"cleanup route: openai", "cleanup result: cleaned text",
                                                                 "paste dispatched; clipboard restored"};
        QTest::newRow("focus moved") << "none" << true
                                     << common + QStringList{"destination at the release: refused: focus changed",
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

        const QStringList log = takenLines();
        const QString all = log.join(QLatin1Char('\n'));
        for (const QString &part : expected)
            QVERIFY2(all.contains(part), qPrintable(QStringLiteral("no line with \"%1\" in:\n%2").arg(part, all)));
        for (const QString &line : log) {
            // Every word of a take is private, in any case.
            for (const QString &words : {spoken, cleaned, QStringLiteral("lagoon")})
                QVERIFY2(!line.contains(words, Qt::CaseInsensitive), qPrintable(line));
        }
        // The take's steps are info lines, not debug ones a default set-up hides.
        for (const QString &part : expected) {
            const auto found = std::find_if(log.begin(), log.end(), [&](const QString &line) { return line.contains(part); });
            QVERIFY2(found->contains(QLatin1String(" info: ")), qPrintable(*found));
        }
    }
};

QTEST_GUILESS_MAIN(TestTakeLog)
#include "test_take_log.moc"
