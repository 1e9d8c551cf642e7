// Outcomes a blind user must hear, with a real screen reader (Orca) in the session: a copy
// confirmed by renaming its button, the feedback sheet's "no mail program" (which else passes for
// a sent message), and a Tab into a text field. What Orca speaks is read from its debug log.
#include "community/ui/feedback_view.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_hosting.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/small_views.h"
#include "settings/history_store.h"
#include "support/controller_harness.h"
#include "support/desktop/orca_session.h"
#include "support/ui/fixed_appearance.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

OrcaSession *g_orca = nullptr;

// Room for Orca's Python and the program's answers on a machine with every core busy.
constexpr int kSpoken = 30000;

} // namespace

class DesktopTestOutcomesWithOrca : public QObject {
    Q_OBJECT

    bool m_orcaUp = false;
    QString m_orcaWhy;

public:
    DesktopTestOutcomesWithOrca(bool up, QString why) : m_orcaUp(up), m_orcaWhy(std::move(why)) {}

private:
    // Puts the keyboard focus on `widget` and waits until Orca has followed and said `heard`.
    void focusWithOrca(QWidget *widget, const QString &heard)
    {
        const qsizetype from = g_orca->mark();
        widget->setFocus(Qt::OtherFocusReason);
        QVERIFY2(g_orca->waitForFocus(heard, from, kSpoken) && g_orca->waitForSpeech(heard, from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());
    }

private slots:
    void initTestCase()
    {
        if (!m_orcaUp && m_orcaWhy.contains(QLatin1String("not installed")))
            QSKIP(qPrintable(m_orcaWhy));
        QVERIFY2(m_orcaUp, qPrintable(m_orcaWhy));
    }

    // History's Copy turns into "Copied": the button keeps the focus, and the confirmation is heard.
    void aCopyFromHistoryIsConfirmedAloud()
    {
        ControllerHarness h;
        h->historyStore().setEntries({{QUuid::createUuid(), h.clock.now(), QStringLiteral("Slack"),
                                       QStringLiteral("Lunch is at noon on Friday"), 6}});
        FixedAppearance appearance;
        DashboardView::Services services;
        services.hosted = DashboardHosting::standardViews();
        services.appearance = &appearance;
        services.pasteboard = h.pasteboard.get();
        services.trayIconVisible = [] { return true; };
        DashboardView view(h.controller(), std::move(services));
        view.state().selectPane(DashboardPane::history);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(view.isActiveWindow(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(view.currentPane() && !view.currentPane()->findChildren<HistoryRow *>().isEmpty(), 10000);
        QToolButton *copy = view.currentPane()->findChildren<HistoryRow *>().first()->copyButton();
        focusWithOrca(copy, QStringLiteral("Copy"));
        if (QTest::currentTestFailed())
            return;

        const qsizetype from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        QTRY_COMPARE_WITH_TIMEOUT(copy->text(), QStringLiteral("Copied"), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Copied"), from, kSpoken), qPrintable(g_orca->transcriptSince(from)));
        QCOMPARE(h.pasteboard->text(), QStringLiteral("Lunch is at noon on Friday"));
    }

    // Tab from the message lands in the reply address, which Orca names; Send with no mail program
    // says so at once, and the sheet stays with everything typed.
    void theFeedbackSheetIsHeardFieldByFieldAndWhenNothingWasSent()
    {
        ControllerHarness h;
        FixedAppearance appearance;
        int dismissed = 0;
        FeedbackView sheet(h->historyStore(), h.controller(), h->usageCounters(), [&] { ++dismissed; }, &appearance);
        sheet.setUrlOpener([](const QUrl &) { return false; });
        sheet.setWindowTitle(QStringLiteral("Feedback"));
        sheet.show();
        sheet.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QTRY_VERIFY_WITH_TIMEOUT(sheet.isActiveWindow(), 10000);
        sheet.messageField()->setPlainText(QStringLiteral("The menu works with a screen reader now."));
        focusWithOrca(sheet.messageField(), QStringLiteral("Message"));
        if (QTest::currentTestFailed())
            return;

        // A Tab into a text field is spoken, every time: the field's caret is told after its focus.
        for (int round = 0; round < 2; ++round) {
            qsizetype from = g_orca->mark();
            QVERIFY(OrcaSession::tap("Tab"));
            QTRY_VERIFY_WITH_TIMEOUT(sheet.contactField()->hasFocus(), 10000);
            QVERIFY2(g_orca->waitForFocus(QStringLiteral("Email (optional)"), from, kSpoken)
                         && g_orca->waitForSpeech(QStringLiteral("Email (optional)"), from, kSpoken),
                     qPrintable(g_orca->transcriptSince(from)));
            QVERIFY(g_orca->waitUntilQuiet());
            from = g_orca->mark();
            QVERIFY(OrcaSession::tap("Tab", {QStringLiteral("Shift_L")}));
            QTRY_VERIFY_WITH_TIMEOUT(sheet.messageField()->hasFocus(), 10000);
            QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Message"), from, kSpoken), qPrintable(g_orca->transcriptSince(from)));
            QVERIFY(g_orca->waitUntilQuiet());
        }

        focusWithOrca(sheet.sendButton(), sheet.sendButton()->text());
        if (QTest::currentTestFailed())
            return;
        const qsizetype from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        QTRY_VERIFY_WITH_TIMEOUT(sheet.noticeLabel()->isVisible(), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("No mail program opened"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QCOMPARE(dismissed, 0);
        QCOMPARE(sheet.messageField()->toPlainText(), QStringLiteral("The menu works with a screen reader now."));
    }
};

int main(int argc, char **argv)
{
    // Qt registers with the accessibility bus only when it finds it enabled at start.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // The screen reader runs before the program it reads, as on a user's desktop.
    OrcaSession orca;
    const bool up = orca.start();
    g_orca = &orca;
    QApplication app(argc, argv);
    DesktopTestOutcomesWithOrca test(up, orca.why());
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_test_outcomes_with_orca.moc"
