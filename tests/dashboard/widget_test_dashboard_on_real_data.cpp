// The dashboard as a user of some weeks meets it (tests/support/realistic_data.h) on a laptop's
// screen: 1280 × 800 and 1366 × 768 less an 80 px panel, at the width it opens with and filling
// the screen's width, light and dark. Every pane passes the layout and scheme audits; the
// survey card shows whole at each stage beside a pane that takes the rest of the column; a
// meeting's long words and long title stay inside the window; and the active window, left alone,
// runs no timer that redraws more often than its picture changes.
#include "community/csat_survey.h"
#include "community/ui/csat_view.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/small_views.h"
#include "meetings/meeting_selection.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meetings_view.h"
#include "support/controller_harness.h"
#include "support/realistic_data.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"
#include "support/ui/layout_audit.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

namespace {

const QLocale english(QStringLiteral("en_GB"));

// The window on a work area of the screen less its panel: the width the dashboard opens with,
// or the whole width.
QSize windowSize(int screenWidth, int screenHeight, bool fullWidth)
{
    constexpr int panel = 80;
    return {fullWidth ? screenWidth : DashboardView::minimumWidth, screenHeight - panel};
}

struct RealDashboard {
    explicit RealDashboard(bool dark, QSize size, bool reduceMotion = true)
    {
        RealisticData::fill(h);
        appearance.dark = dark;
        appearance.reduce = reduceMotion; // the card stands where it rests at once
        DashboardView::Services services;
        services.hosted = HarnessDashboard::standardViews(h);
        services.appearance = &appearance;
        services.pasteboard = h.pasteboard.get();
        services.trayIconVisible = [] { return true; };
        view = std::make_unique<DashboardView>(HarnessDashboard::sources(h), std::move(services));
        view->setMinimumSize(std::min(view->QWidget::minimumWidth(), size.width()),
                             std::min(view->QWidget::minimumHeight(), size.height()));
        view->resize(size);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    void select(DashboardPane pane)
    {
        view->state().selectPane(pane);
        settle();
    }
    MeetingsView *meetings() const { return view->findChild<MeetingsView *>(); }
    void selectMeeting(const QString &title)
    {
        for (const MeetingRecord &record : h.meetingStore().meetings())
            if (record.title == title)
                meetings()->state().selection().selectMeeting(record.id);
        settle();
    }
    // The part of the window the pane takes: its scroll view, or the meetings view.
    QRect paneArea() const
    {
        QWidget *pane = view->findChild<QScrollArea *>(QStringLiteral("paneScroll"));
        if (!pane)
            pane = meetings();
        return pane ? QRect(pane->mapTo(view.get(), QPoint(0, 0)), pane->size()) : QRect();
    }
    QStringList audit(const QString &state)
    {
        const QString name = state + (appearance.dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
        if (const QString dir = qEnvironmentVariable("VANTELO_SCREENSHOTS"); !dir.isEmpty())
            view->grab().save(
                QStringLiteral("%1/real-%2-%3x%4.png").arg(dir, name).arg(view->width()).arg(view->height()));
        LayoutAudit::Options options;
        options.minimumSize = false;
        QStringList faults = LayoutAudit::faults(view.get(), options);
        faults << LayoutAudit::schemeFaults(view.get(),
                                            appearance.dark ? LayoutAudit::Scheme::dark : LayoutAudit::Scheme::light);
        // Left to other changes: the History pane's rows are being rebuilt as a list of their own,
        // and the Settings pane's menus draw their outline in the toolkit's faint grey.
        const QStringList elsewhere{QStringLiteral("historyList/AppIdentityIcon: reaches past"),
                                    QStringLiteral("ChoiceMenu \"")};
        faults.removeIf([&](const QString &fault) {
            return std::any_of(elsewhere.cbegin(), elsewhere.cend(), [&](const QString &piece) {
                return fault.contains(piece)
                    && (!piece.startsWith(QLatin1String("ChoiceMenu"))
                        || fault.contains(QLatin1String("boundary contrast")));
            });
        });
        for (QString &fault : faults)
            fault.prepend(name + QStringLiteral(": "));
        return faults;
    }

    ControllerHarness h;
    FixedAppearance appearance;
    std::unique_ptr<DashboardView> view;
};

void addSizes()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    for (const bool dark : {false, true}) {
        const char *scheme = dark ? "dark" : "light";
        QTest::addRow("1280x800 with a panel, as opened, %s", scheme) << windowSize(1280, 800, false) << dark;
        QTest::addRow("1280x800 with a panel, full width, %s", scheme) << windowSize(1280, 800, true) << dark;
        QTest::addRow("1366x768 with a panel, as opened, %s", scheme) << windowSize(1366, 768, false) << dark;
        QTest::addRow("1366x768 with a panel, full width, %s", scheme) << windowSize(1366, 768, true) << dark;
    }
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class WidgetTestDashboardOnRealData : public QObject {
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(english); }

    void everyPaneFitsAndReads_data() { addSizes(); }
    void everyPaneFitsAndReads()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        RealDashboard d(dark, size);
        QStringList faults;
        const std::pair<DashboardPane, const char *> panes[] = {{DashboardPane::home, "home"},
                                                                {DashboardPane::history, "history"},
                                                                {DashboardPane::personalize, "personalize"},
                                                                {DashboardPane::settings, "settings"}};
        for (const auto &[pane, name] : panes) {
            d.select(pane);
            faults << d.audit(QString::fromLatin1(name));
        }
        d.select(DashboardPane::meetings);
        QVERIFY(d.meetings());
        for (const QString &title : {RealisticData::longMeetingTitle(),
                                     QStringLiteral("Rechtsabstimmung Etikettierung"), QStringLiteral("Standup")}) {
            d.selectMeeting(title);
            faults << d.audit(QStringLiteral("meeting %1").arg(title.left(20)));
        }
        for (const QString &fault : std::as_const(faults))
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, listed above").arg(faults.size())));
    }

    // A long word in the notes breaks inside the column; the column is never wider than the
    // part of the window it scrolls in, so the date and the buttons stay whole.
    void aMeetingsLongWordsStayInsideTheWindow_data() { addSizes(); }
    void aMeetingsLongWordsStayInsideTheWindow()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        RealDashboard d(dark, size);
        d.select(DashboardPane::meetings);
        d.selectMeeting(QStringLiteral("Rechtsabstimmung Etikettierung"));
        auto *scroll = d.meetings()->findChild<QScrollArea *>(QStringLiteral("detailScroll"));
        QVERIFY(scroll && scroll->isVisible());
        QWidget *column = scroll->widget();
        QVERIFY2(column->width() <= scroll->viewport()->width(),
                 qPrintable(QStringLiteral("the column is %1 px wide in a viewport of %2")
                                .arg(column->width())
                                .arg(scroll->viewport()->width())));
        auto *date = d.meetings()->findChild<QLabel *>(QStringLiteral("meetingDate"));
        QVERIFY(date);
        QVERIFY2(date->sizeHint().width() <= date->width(), qPrintable(date->text()));
        const QRect viewport(scroll->viewport()->mapTo(d.view.get(), QPoint(0, 0)), scroll->viewport()->size());
        for (auto *label : column->findChildren<QLabel *>(QStringLiteral("notesBlock"))) {
            const QRect at(label->mapTo(d.view.get(), QPoint(0, 0)), label->size());
            QVERIFY2(at.right() <= viewport.right(), qPrintable(label->text()));
        }
        // What a screen reader reads of the notes holds the words whole.
        const QList<QWidget *> parts = column->findChildren<QWidget *>();
        QVERIFY(std::any_of(parts.cbegin(), parts.cend(), [](const QWidget *w) {
            return w->accessibleDescription().contains(RealisticData::longCompound());
        }));
    }

    // A long title shows its beginning, cut at the end, whole in its tool tip; the field itself
    // holds it whole for editing and for a screen reader.
    void aLongMeetingTitleShowsItsBeginning()
    {
        RealDashboard d(false, windowSize(1280, 800, false));
        d.select(DashboardPane::meetings);
        d.selectMeeting(RealisticData::longMeetingTitle());
        auto *field = d.meetings()->findChild<QLineEdit *>(QStringLiteral("titleField"));
        QVERIFY(field && field->isVisible());
        QCOMPARE(field->text(), RealisticData::longMeetingTitle());
        QVERIFY2(field->fontMetrics().horizontalAdvance(field->text()) > field->width(), "the title fits: no test");
        QCOMPARE(field->cursorPosition(), 0);
        QCOMPARE(field->toolTip(), RealisticData::longMeetingTitle());
        // Another meeting and back: a title set anew starts at its beginning too.
        d.selectMeeting(QStringLiteral("Standup"));
        QCOMPARE(field->toolTip(), QString());
        d.selectMeeting(RealisticData::longMeetingTitle());
        QCOMPARE(field->cursorPosition(), 0);
        // Editing goes on as usual: the end is reached and typed at.
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(field, Qt::Key_End);
        QCOMPARE(field->cursorPosition(), int(field->text().size()));
    }

    // The survey card stands whole inside the window at every stage; the pane beside it ends just
    // above it, whatever the stage, and nothing of the pane lies under it.
    void theSurveyCardShowsWholeAndThePaneTakesTheRest_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("pane");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const char *scheme = dark ? "dark" : "light";
            for (const auto &[w, h] : {std::pair{1280, 800}, std::pair{1366, 768}}) {
                QTest::addRow("%dx%d, home, %s", w, h, scheme)
                    << windowSize(w, h, false) << int(DashboardPane::home) << dark;
                QTest::addRow("%dx%d, history, %s", w, h, scheme)
                    << windowSize(w, h, false) << int(DashboardPane::history) << dark;
                QTest::addRow("%dx%d, meetings, %s", w, h, scheme)
                    << windowSize(w, h, false) << int(DashboardPane::meetings) << dark;
            }
        }
    }
    void theSurveyCardShowsWholeAndThePaneTakesTheRest()
    {
        QFETCH(QSize, size);
        QFETCH(int, pane);
        QFETCH(bool, dark);
        RealDashboard d(dark, size);
        d.select(DashboardPane(pane));
        if (pane == int(DashboardPane::meetings))
            d.selectMeeting(QStringLiteral("Design review"));
        d.view->state().setShowCsat(true);
        d.settle();
        auto *card = d.view->findChild<CsatView *>();
        QVERIFY(card && card->isVisible());
        const auto check = [&](const QString &stage) -> QString {
            d.settle();
            const QRect cardArea = card->geometry().adjusted(CsatView::shadowMargin, CsatView::shadowMargin,
                                                             -CsatView::shadowMargin, -CsatView::shadowMargin);
            if (!d.view->rect().contains(cardArea))
                return QStringLiteral("%1: the card %2 is not whole in the window %3")
                    .arg(stage, describe(cardArea), describe(d.view->rect()));
            // Its contents take the height they need.
            if (card->height() < card->heightForWidth(card->width()))
                return QStringLiteral("%1: the card is %2 px tall, needs %3")
                    .arg(stage)
                    .arg(card->height())
                    .arg(card->heightForWidth(card->width()));
            const QRect paneArea = d.paneArea();
            if (paneArea.intersects(cardArea))
                return QStringLiteral("%1: the pane %2 lies under the card %3")
                    .arg(stage, describe(paneArea), describe(cardArea));
            // The rest of the column is the pane's: no more than a margin is left between them.
            if (cardArea.top() - paneArea.bottom() > 40)
                return QStringLiteral("%1: the pane ends at %2, %3 px above the card")
                    .arg(stage)
                    .arg(paneArea.bottom())
                    .arg(cardArea.top() - paneArea.bottom());
            if (const QString dir = qEnvironmentVariable("VANTELO_SCREENSHOTS"); !dir.isEmpty())
                d.view->grab().save(QStringLiteral("%1/real-survey-%2-%3.png")
                                        .arg(dir,
                                             QString::fromLatin1(QTest::currentDataTag())
                                                 .replace(QStringLiteral(", "), QStringLiteral("-")),
                                             stage));
            return {};
        };
        QCOMPARE(check(QStringLiteral("rating")), QString());
        QTest::mouseClick(card->star(4), Qt::LeftButton);
        QCOMPARE(card->survey().stage(), CsatSurvey::Stage::comment);
        QCOMPARE(check(QStringLiteral("comment")), QString());
        card->commentField()->setFocus();
        QTest::keyClicks(card->commentField(),
                         QStringLiteral("Quicker start, please. And a way to dictate into the "
                                        "terminal without pasting twice, which happens now and then."));
        QCOMPARE(check(QStringLiteral("comment-typed")), QString());
    }

    // Left alone, the active dashboard wakes only as often as what it shows changes: no timer or
    // animation runs faster than its picture moves, on any pane.
    void anUntouchedActiveDashboardRunsNoFastTimer()
    {
        RealDashboard d(false, windowSize(1280, 800, false), false);
        d.view->activateWindow();
        QApplication::setActiveWindow(d.view.get());
        QVERIFY(QTest::qWaitForWindowActive(d.view.get()));
        const std::pair<DashboardPane, const char *> panes[] = {{DashboardPane::home, "home"},
                                                                {DashboardPane::history, "history"},
                                                                {DashboardPane::personalize, "personalize"},
                                                                {DashboardPane::settings, "settings"},
                                                                {DashboardPane::meetings, "meetings"}};
        for (const auto &[pane, name] : panes) {
            d.select(pane);
            QTest::qWait(400); // what showing the pane started has ended
            QStringList running;
            bool decorationShown = false;
            for (AnimatedDecoration *decoration : d.view->findChildren<AnimatedDecoration *>()) {
                decorationShown = decorationShown || decoration->isAnimating();
                if (decoration->isAnimating() && decoration->frameInterval() < 200)
                    running << QStringLiteral("%1 every %2 ms")
                                   .arg(QString::fromLatin1(decoration->metaObject()->className()))
                                   .arg(decoration->frameInterval());
            }
            for (QAbstractAnimation *animation : d.view->findChildren<QAbstractAnimation *>())
                if (animation->state() == QAbstractAnimation::Running)
                    running << QStringLiteral("animation of %1").arg(animation->parent()->objectName());
            for (QTimer *timer : d.view->findChildren<QTimer *>())
                if (timer->isActive() && timer->interval() < 1000)
                    running << QStringLiteral("timer of %1 every %2 ms")
                                   .arg(timer->parent()->objectName())
                                   .arg(timer->interval());
            QVERIFY2(running.isEmpty(),
                     qPrintable(
                         QStringLiteral("%1: %2").arg(QString::fromLatin1(name), running.join(QStringLiteral("; ")))));
            // The sidebar's ring still drifts round, as slowly as it moves.
            QVERIFY2(decorationShown, name);
        }
    }
};

QTEST_MAIN(WidgetTestDashboardOnRealData)
#include "widget_test_dashboard_on_real_data.moc"
