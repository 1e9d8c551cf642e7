// The dashboard on a screen whose work area a panel makes smaller (a strut along the bottom, as
// a laptop's 768 lines with a desktop panel): the window is fitted to what is left, and the
// survey card it floats at its bottom corner shows whole, above the panel, at every stage; the
// pane beside it takes the rest of the column as the card grows and shrinks, and never lies
// under it.
#include "community/csat_survey.h"
#include "community/ui/csat_view.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_hosting.h"
#include "dashboard/ui/dashboard_view.h"
#include "shell/ui/window_front.h"
#include "support/controller_harness.h"
#include "support/local_http_server.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QtTest>

namespace {

constexpr int panelHeight = 80;

void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Where `widget`'s part `local` is on the screen.
QRect onScreen(const QWidget *widget, const QRect &local)
{
    return QRect(widget->mapToGlobal(local.topLeft()), local.size());
}

} // namespace

class DesktopTestSurveyCardOnASmallWorkArea : public QObject {
    Q_OBJECT

    QWidget m_panel;

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "runs in the desktop session");
        // A dock along the bottom edge that reserves its height, as a desktop panel does.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        m_panel.setAttribute(Qt::WA_X11NetWmWindowTypeDock);
        m_panel.setWindowFlag(Qt::FramelessWindowHint);
        m_panel.setGeometry(screen.left(), screen.bottom() + 1 - panelHeight, screen.width(), panelHeight);
        const QString strut
            = QStringLiteral("0,0,0,%1,0,0,0,0,0,0,%2,%3").arg(panelHeight).arg(screen.left()).arg(screen.right());
        QCOMPARE(QProcess::execute(QStringLiteral("xprop"),
                                   {QStringLiteral("-id"), QString::number(m_panel.winId()), QStringLiteral("-f"),
                                    QStringLiteral("_NET_WM_STRUT_PARTIAL"), QStringLiteral("32c"),
                                    QStringLiteral("-set"), QStringLiteral("_NET_WM_STRUT_PARTIAL"), strut}),
                 0);
        m_panel.show();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::primaryScreen()->availableGeometry().height(),
                                  screen.height() - panelHeight, 10000);
    }

    void theCardShowsWholeAndThePaneTakesTheRest()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        int status = 500;
        server.setHandler([&status](const HttpRequest &) { return HttpResponse::json("{}", status); });
        const QByteArray savedService = qgetenv("VANTELO_SERVICE_URL");
        qputenv("VANTELO_SERVICE_URL", server.url().toString().toUtf8());

        ControllerHarness h;
        FixedAppearance appearance;
        appearance.reduce = true; // the card stands where it rests at once
        DashboardView::Services services;
        services.hosted = HarnessDashboard::standardViews(h);
        services.appearance = &appearance;
        services.pasteboard = h.pasteboard.get();
        services.trayIconVisible = [] { return true; };
        DashboardView view(HarnessDashboard::sources(h), std::move(services));
        WindowFront::bringToFront(&view);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        // Fitted once the window manager has framed it.
        QTRY_VERIFY_WITH_TIMEOUT(
            work.contains(view.frameGeometry()) && view.frameGeometry().height() > work.height() - 60, 10000);

        view.state().selectPane(DashboardPane::home);
        view.state().setShowCsat(true);
        settle();
        auto *card = view.findChild<CsatView *>();
        QVERIFY(card && card->isVisible());
        auto *scroll = view.findChild<QScrollArea *>(QStringLiteral("paneScroll"));
        QVERIFY(scroll);

        const auto check = [&](const QString &stage) {
            settle();
            QTest::qWait(50);
            settle();
            const QRect cardArea = card->rect().adjusted(CsatView::shadowMargin, CsatView::shadowMargin,
                                                         -CsatView::shadowMargin, -CsatView::shadowMargin);
            const QRect cardOnScreen = onScreen(card, cardArea);
            const QRect windowOnScreen = onScreen(&view, view.rect());
            const QString where
                = QStringLiteral("%1: the card %2,%3 %4×%5, the window %6,%7 %8×%9, the work area ends at %10")
                      .arg(stage)
                      .arg(cardOnScreen.x())
                      .arg(cardOnScreen.y())
                      .arg(cardOnScreen.width())
                      .arg(cardOnScreen.height())
                      .arg(windowOnScreen.x())
                      .arg(windowOnScreen.y())
                      .arg(windowOnScreen.width())
                      .arg(windowOnScreen.height())
                      .arg(work.bottom());
            if (!windowOnScreen.contains(cardOnScreen) || !work.contains(cardOnScreen))
                return where;
            const QRect paneOnScreen = onScreen(scroll, scroll->rect());
            if (paneOnScreen.intersects(cardOnScreen))
                return QStringLiteral("%1: the pane reaches down to %2 under the card at %3")
                    .arg(stage)
                    .arg(paneOnScreen.bottom())
                    .arg(cardOnScreen.top());
            // The rest of the column is the pane's, at every stage: no room is kept empty for a
            // stage the card may never reach.
            if (cardOnScreen.top() - paneOnScreen.bottom() > 40)
                return QStringLiteral("%1: the pane ends at %2, %3 px above the card")
                    .arg(stage)
                    .arg(paneOnScreen.bottom())
                    .arg(cardOnScreen.top() - paneOnScreen.bottom());
            if (const QString dir = qEnvironmentVariable("VANTELO_SCREENSHOTS"); !dir.isEmpty()) {
                const QRect frame = view.frameGeometry();
                view.screen()
                    ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height() + panelHeight)
                    .save(QStringLiteral("%1/survey-small-work-area-%2.png").arg(dir, stage));
            }
            return QString();
        };

        QCOMPARE(check(QStringLiteral("rating")), QString());
        QTest::mouseClick(card->star(4), Qt::LeftButton);
        QCOMPARE(card->survey().stage(), CsatSurvey::Stage::comment);
        QCOMPARE(check(QStringLiteral("comment")), QString());
        const QString typed = QStringLiteral("Quicker start, please. And a way to dictate into the terminal without "
                                             "pasting twice, which happens now and then.");
        card->commentField()->setFocus();
        QTest::keyClicks(card->commentField(), typed);
        QCOMPARE(check(QStringLiteral("comment-typed")), QString());
        QTest::mouseClick(card->sendButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(card->survey().stage(), CsatSurvey::Stage::failed, 10000);
        QCOMPARE(check(QStringLiteral("failed")), QString());
        // The comment typed stays in view with the failure, whole inside the card.
        QPlainTextEdit *comment = card->commentField();
        QVERIFY(comment->isVisible());
        QCOMPARE(comment->toPlainText(), typed);
        QVERIFY(onScreen(card, card->rect()).contains(onScreen(comment, comment->rect())));
        QVERIFY(card->retryButton()->isVisible());

        status = 200;
        QTest::mouseClick(card->retryButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(card->survey().stage(), CsatSurvey::Stage::thanks, 10000);
        QCOMPARE(check(QStringLiteral("thanks")), QString());
        qputenv("VANTELO_SERVICE_URL", savedService);
    }
};

QTEST_MAIN(DesktopTestSurveyCardOnASmallWorkArea)
#include "desktop_test_survey_card_on_a_small_work_area.moc"
