// A text announced for screen readers reaches the real AT-SPI bus as a notification that appears,
// named with the text, which a screen reader speaks wherever the focus is; and the focus stays
// in the window the user works in. A listener in a process of its own hears the bus.
#include "core/ui/accessible_announcement.h"
#include "support/desktop/atspi_event_log.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>
#include <QVBoxLayout>

#include <memory>
#include <unistd.h>

using AccessibleAnnouncement::Urgency;

namespace {

// The window the user types in, active and focused.
struct WorkWindow {
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);
    WorkWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        window.setWindowTitle(QStringLiteral("Work"));
        window.resize(320, 120);
    }
};

// A status window like the pill: on top, never activated.
std::unique_ptr<QWidget> statusWindow()
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setFocusPolicy(Qt::NoFocus);
    window->setGeometry(400, 20, 220, 38);
    return window;
}

} // namespace

class DesktopTestAccessibleAnnouncement : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AtspiEventLog> m_log;
    std::unique_ptr<WorkWindow> m_work;
    std::unique_ptr<QWidget> m_status;

private slots:
    void init()
    {
        m_work = std::make_unique<WorkWindow>();
        m_work->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&m_work->window));
        m_work->field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), m_work->field);
        m_status = statusWindow();
        m_status->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_status.get()));

        m_log = std::make_unique<AtspiEventLog>();
        QVERIFY(m_log->start(
            getpid(),
            {QStringLiteral("object:state-changed:showing"), QStringLiteral("object:state-changed:focused")}));
        // The bridge sends an event type only once it has learnt that someone listens to it.
        QVERIFY2(m_log->waitFor(AtspiEventLog::isAnnouncement, 20000,
                                [this] {
                                    AccessibleAnnouncement::announce(m_status.get(), QStringLiteral("Ready."),
                                                                     Urgency::Assertive);
                                }),
                 "no notification reached the bus");
        QTest::qWait(900); // past the polite gap after the probes
        m_log->clear();
    }

    void cleanup()
    {
        m_log.reset();
        m_status.reset();
        m_work.reset();
    }

    void aTextIsSpokenWithoutTakingTheFocus()
    {
        AccessibleAnnouncement::announce(m_status.get(), QStringLiteral("Dictation on, listening."));
        QVERIFY2(m_log->waitForAnnouncement(QStringLiteral("Dictation on, listening.")),
                 qPrintable(m_log->announcements().join(QLatin1String(" | "))));
        // The work window keeps the focus: neither our process nor the bus moved it.
        QCOMPARE(QApplication::activeWindow(), &m_work->window);
        QCOMPARE(QApplication::focusWidget(), m_work->field);
        for (const AtspiEventLog::Event &event : m_log->events()) {
            if (event.type == QLatin1String("object:state-changed:focused") && event.detail1 == 1)
                QCOMPARE(event.role, QStringLiteral("text"));
        }
    }

    void politeTextsWaitTheirTurnAndTheLatestWins()
    {
        AccessibleAnnouncement::announce(m_status.get(), QStringLiteral("Transcribing."));
        AccessibleAnnouncement::announce(m_status.get(), QStringLiteral("Cleaning up."));
        AccessibleAnnouncement::announce(m_status.get(), QStringLiteral("Hello world"));
        QVERIFY(m_log->waitForAnnouncement(QStringLiteral("Hello world")));
        QCOMPARE(m_log->announcements(), (QStringList{QStringLiteral("Transcribing."), QStringLiteral("Hello world")}));
    }

    void anAssertiveTextGoesAtOnceAndDropsAWaitingPoliteOne()
    {
        AccessibleAnnouncement::announce(m_status.get(), QStringLiteral("Transcribing."));
        AccessibleAnnouncement::announce(m_status.get(), QStringLiteral("Cleaning up."));
        AccessibleAnnouncement::announce(m_status.get(), QStringLiteral("Microphone unavailable, dictation stopped."),
                                         Urgency::Assertive);
        QVERIFY(m_log->waitForAnnouncement(QStringLiteral("Microphone unavailable, dictation stopped.")));
        QTest::qWait(1200); // longer than a polite text waits
        QCOMPARE(m_log->announcements(),
                 (QStringList{QStringLiteral("Transcribing."),
                              QStringLiteral("Microphone unavailable, dictation stopped.")}));
    }

    void aTextIsNotSpokenAgainWhenItsWindowShowsAgain()
    {
        AccessibleAnnouncement::announce(m_status.get(), QStringLiteral("Hello world"), Urgency::Assertive);
        QVERIFY(m_log->waitForAnnouncement(QStringLiteral("Hello world")));
        m_status->hide();
        QTest::qWait(100);
        m_status->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_status.get()));
        AccessibleAnnouncement::announce(m_status.get(), QStringLiteral("Dictation on, listening."),
                                         Urgency::Assertive);
        QVERIFY(m_log->waitForAnnouncement(QStringLiteral("Dictation on, listening.")));
        QCOMPARE(m_log->announcements(),
                 (QStringList{QStringLiteral("Hello world"), QStringLiteral("Dictation on, listening.")}));
    }

    void aHiddenWindowsTextIsSpokenThroughAWindowOnScreen()
    {
        QWidget hidden;
        auto *label = new QLineEdit(&hidden);
        AccessibleAnnouncement::announce(label, QStringLiteral("Model downloaded."));
        QVERIFY(m_log->waitForAnnouncement(QStringLiteral("Model downloaded.")));
        QCOMPARE(QApplication::focusWidget(), m_work->field);
    }
};

QTEST_MAIN(DesktopTestAccessibleAnnouncement)
#include "desktop_test_accessible_announcement.moc"
