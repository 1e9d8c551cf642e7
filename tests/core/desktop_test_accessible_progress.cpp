// A status line that tells progress reaches the real AT-SPI bus as a progress bar with a value,
// told at most twice a second whatever the pace of its text, and with no name or description
// change for each new text. A listener in a process of its own hears the bus.
#include "core/ui/accessible_progress.h"
#include "support/desktop/atspi_event_log.h"

#include <QLabel>
#include <QtTest>
#include <QVBoxLayout>

#include <unistd.h>

class DesktopTestAccessibleProgress : public QObject {
    Q_OBJECT

private slots:
    void progressIsAValueToldAFewTimesASecond()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *line = new QLabel(QStringLiteral("Preparing…"), &window);
        layout->addWidget(line);
        AccessibleProgress::attach(line, QStringLiteral("Speech model download"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        AtspiEventLog log;
        QVERIFY(log.start(getpid(),
                          {QStringLiteral("object:property-change:accessible-value"),
                           QStringLiteral("object:property-change:accessible-name"),
                           QStringLiteral("object:property-change:accessible-description"),
                           QStringLiteral("object:value-changed")}));
        // The bridge sends an event type only once it has learnt that someone listens to it.
        double poke = 0;
        QVERIFY2(
            log.waitFor([](const AtspiEventLog::Event &event) { return event.role == QLatin1String("progress bar"); },
                        20000,
                        [&] {
                            poke = poke == 0 ? 1 : 0;
                            AccessibleProgress::setValue(line, std::nullopt);
                            AccessibleProgress::setValue(line, poke);
                        }),
            "no value change reached the bus");
        AccessibleProgress::setValue(line, std::nullopt);
        log.clear();

        // 200 steps in about 3 s, each with a new text, as a download reports.
        QElapsedTimer timer;
        timer.start();
        for (int step = 1; step <= 200; ++step) {
            const double percent = step / 2.0;
            line->setText(QStringLiteral("Downloading speech model… %1%").arg(qRound(percent)));
            AccessibleProgress::setValue(line, percent);
            QTest::qWait(15);
        }
        const qint64 elapsed = timer.elapsed();
        QVERIFY(log.waitFor([](const AtspiEventLog::Event &event) {
            return event.role == QLatin1String("progress bar") && event.value.toDouble() == 100.0;
        }));
        QTest::qWait(700);

        int values = 0;
        for (const AtspiEventLog::Event &event : log.events()) {
            QVERIFY2(!event.type.contains(QLatin1String("accessible-name"))
                         && !event.type.contains(QLatin1String("accessible-description")),
                     qPrintable(event.type + QLatin1Char(' ') + event.name));
            QCOMPARE(event.role, QStringLiteral("progress bar"));
            QCOMPARE(event.name, QStringLiteral("Speech model download"));
            if (event.type.contains(QLatin1String("value")))
                ++values;
        }
        // At most two a second, the first and the last at once.
        QVERIFY2(values >= 2 && values <= 2 * (elapsed / 1000 + 1) + 2,
                 qPrintable(QStringLiteral("%1 value changes in %2 ms").arg(values).arg(elapsed)));
    }
};

QTEST_MAIN(DesktopTestAccessibleProgress)
#include "desktop_test_accessible_progress.moc"
