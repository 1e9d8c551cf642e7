// Outcomes a blind user must hear, with a real screen reader (Orca) in the session: a copy
// confirmed by renaming its button, the history deleted, the feedback sheet's "no mail program"
// (which else passes for a sent message), a Tab into a text field, the results waiting on Home told
// apart, the survey's question, a recording paused and resumed, an import's progress and end, and
// whether a menu's check entry is on. What Orca speaks is read from its debug log.
#include "community/csat_survey.h"
#include "community/ui/csat_view.h"
#include "community/ui/feedback_view.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_hosting.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/small_views.h"
#include "dictation/app_controller.h"
#include "dictation/meeting_work.h"
#include "meetings/meeting_audio_fixtures.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_services.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meetings_view.h"
#include "settings/history_store.h"
#include "support/controller_harness.h"
#include "support/desktop/orca_session.h"
#include "support/task_probe.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

OrcaSession *g_orca = nullptr;

// Room for Orca's Python and the program's answers on a machine with every core busy.
constexpr int kSpoken = 30000;

// A dashboard on `pane`, shown and active.
struct OpenDashboard {
    FixedAppearance appearance;
    std::unique_ptr<DashboardView> view;

    OpenDashboard(ControllerHarness &h, DashboardPane pane)
    {
        DashboardView::Services services;
        services.hosted = HarnessDashboard::standardViews(h);
        services.appearance = &appearance;
        services.pasteboard = h.pasteboard.get();
        services.trayIconVisible = [] { return true; };
        view = std::make_unique<DashboardView>(HarnessDashboard::sources(h), std::move(services));
        view->state().selectPane(pane);
        view->show();
        view->activateWindow();
    }
};

// Whether any utterance after `since` contains `fragment`.
bool said(const QString &fragment, qsizetype since)
{
    const QStringList speech = g_orca->speechSince(since);
    return std::any_of(speech.cbegin(), speech.cend(), [&](const QString &line) { return line.contains(fragment); });
}

Settings withoutAutoPaste()
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.autoPaste = false;
    return settings;
}

} // namespace

class DesktopTestOutcomesWithOrca : public QObject {
    Q_OBJECT

    bool m_orcaUp = false;
    QString m_orcaWhy;

public:
    DesktopTestOutcomesWithOrca(bool up, QString why)
        : m_orcaUp(up)
        , m_orcaWhy(std::move(why))
    {
    }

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
        h.historyStore().setEntries({{QUuid::createUuid(), h.clock.now(), QStringLiteral("Slack"),
                                      QStringLiteral("Lunch is at noon on Friday"), 6}});
        FixedAppearance appearance;
        DashboardView::Services services;
        services.hosted = HarnessDashboard::standardViews(h);
        services.appearance = &appearance;
        services.pasteboard = h.pasteboard.get();
        services.trayIconVisible = [] { return true; };
        DashboardView view(HarnessDashboard::sources(h), std::move(services));
        view.state().selectPane(DashboardPane::history);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(view.isActiveWindow(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(view.currentPane() && !view.currentPane()->findChildren<HistoryRow *>().isEmpty(),
                                 10000);
        QToolButton *copy = view.currentPane()->findChildren<HistoryRow *>().first()->copyButton();
        focusWithOrca(copy, QStringLiteral("Copy"));
        if (QTest::currentTestFailed())
            return;

        const qsizetype from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        QTRY_COMPARE_WITH_TIMEOUT(copy->text(), QStringLiteral("Copied"), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Copied"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QCOMPARE(h.pasteboard->text(), QStringLiteral("Lunch is at noon on Friday"));
        QVERIFY(g_orca->waitUntilQuiet());

        // Deleting the history empties the pane, which says nothing by itself: the deletion is told.
        const qsizetype deleting = g_orca->mark();
        QTimer::singleShot(500, &view, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                for (QAbstractButton *button : box->buttons()) {
                    if (button->text() == QStringLiteral("Delete everything"))
                        button->click();
                }
            }
        });
        view.state().setShowDeleteHistory(true);
        QTRY_VERIFY_WITH_TIMEOUT(h.historyStore().entries().isEmpty(), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("History deleted"), deleting, kSpoken),
                 qPrintable(g_orca->transcriptSince(deleting)));
    }

    // Results waiting on Home start alike ("Waiting for Copy"): each row's name says which
    // dictation it holds, so moving between them is heard as moving between dictations.
    void theResultsOnHomeAreToldApart()
    {
        ControllerHarness h(withoutAutoPaste());
        QVERIFY(h->startListening());
        const QStringList takes{QStringLiteral("Book the meeting room for Thursday"),
                                QStringLiteral("Send the invoice to Maria")};
        for (const QString &take : takes) {
            h.speech->setDefaultText(take);
            h.dictate(1.0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(h->lifecycle().pending.size(), qsizetype(2), 10000);
        OpenDashboard dashboard(h, DashboardPane::home);
        QVERIFY(QTest::qWaitForWindowExposed(dashboard.view.get()));
        QTRY_VERIFY_WITH_TIMEOUT(dashboard.view->isActiveWindow(), 10000);
        QList<QWidget *> titles;
        QTRY_VERIFY_WITH_TIMEOUT(
            (titles = dashboard.view->findChildren<QWidget *>(QStringLiteral("pendingTitle"))).size() == 2, 10000);
        ControllerHarness::settle(4);
        QVERIFY(g_orca->waitUntilQuiet());
        for (QWidget *title : std::as_const(titles)) {
            // The row's own dictation, whichever it is.
            const QString name = title->accessibleName();
            const auto take = std::find_if(takes.cbegin(), takes.cend(),
                                           [&](const QString &t) { return name.contains(t.left(20)); });
            QVERIFY2(take != takes.cend(), qPrintable(name));
            focusWithOrca(title, take->left(20));
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(titles[0]->accessibleName() != titles[1]->accessibleName());
    }

    // The survey card comes up over the pane: its question is heard without going to it.
    void theSurveysQuestionIsHeard()
    {
        ControllerHarness h;
        OpenDashboard dashboard(h, DashboardPane::home);
        QVERIFY(QTest::qWaitForWindowExposed(dashboard.view.get()));
        QTRY_VERIFY_WITH_TIMEOUT(dashboard.view->isActiveWindow(), 10000);
        ControllerHarness::settle(4);
        QVERIFY(g_orca->waitUntilQuiet());
        const qsizetype from = g_orca->mark();
        dashboard.view->state().setShowCsat(true);
        CsatView *card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = dashboard.view->findChild<CsatView *>()) && card->isVisible(), 10000);
        const QString question = card->survey().title();
        QVERIFY(!question.isEmpty());
        QVERIFY2(g_orca->waitForSpeech(question, from, kSpoken), qPrintable(g_orca->transcriptSince(from)));
    }

    // The meetings window as a blind user works it: a recording paused and resumed from its
    // button (which only renames itself), "Include my notes" heard as on or off before it is
    // chosen, and a long import heard at its halfway point and at its end.
    void meetingsTellWhatTheButtonsAndTheProgressShowOnly()
    {
        ControllerHarness h;
        QTemporaryDir folder;
        MeetingStore &store = h.meetingStore();
        MeetingRecord noted;
        noted.id = QUuid::createUuid();
        noted.title = QStringLiteral("Planning");
        noted.createdAt = QDateTime::currentDateTimeUtc();
        noted.duration = 65;
        noted.transcript = QStringLiteral("[00:00:01] We ship on Friday.");
        noted.generatedNotes = QStringLiteral("## Decisions\n- Ship on Friday.");
        noted.audioFilename = noted.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
        TaskProbe<void>::result(store.saveLibrary({noted}));

        FixedAppearance appearance;
        MeetingsViewServices services;
        services.defaultsPath = folder.filePath(QStringLiteral("defaults.conf"));
        MeetingsView view(h.controller().meetingOperations(), store, &appearance, services);
        const QString source = folder.filePath(QStringLiteral("Weekly call.wav"));
        // A minute of tone: two parts, the second held until the halfway point was heard.
        QVERIFY(MeetingAudioFixtures::writeWav(source, 16000, 1, 16000 * 60, [](qint64 f, int) {
            return float(0.2 * std::sin(2 * M_PI * 200 * double(f) / 16000));
        }));
        view.chooseImportFile = [source] { return source; };
        view.resize(1000, 720);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(view.isActiveWindow(), 10000);
        ControllerHarness::settle(4);
        QTRY_COMPARE_WITH_TIMEOUT(view.state().selectedID(), std::optional<QUuid>(noted.id), 10000);

        // "Include my notes": off, then on, each heard on the entry itself.
        auto *share = view.findChild<QToolButton *>(QStringLiteral("shareNotes"));
        auto *menu = view.findChild<QMenu *>(QStringLiteral("shareMenu"));
        QVERIFY(share && menu && share->isEnabled());
        focusWithOrca(share, QStringLiteral("Share notes"));
        if (QTest::currentTestFailed())
            return;
        // The menu runs a loop of its own: what the user does while it is open runs inside it.
        bool on = false;
        QString fault;
        bool done = false;
        const auto whileOpen = [&]() -> QString {
            const qsizetype from = g_orca->mark();
            QTest::qWait(300);
            if (!menu->activeAction() && !OrcaSession::tap("Down"))
                return QStringLiteral("no key");
            QElapsedTimer waited;
            waited.start();
            while (!(menu->activeAction() && menu->activeAction()->text() == QLatin1String("Include my notes"))
                   && waited.elapsed() < 10000)
                QTest::qWait(50);
            if (!menu->activeAction() || menu->activeAction()->text() != QLatin1String("Include my notes"))
                return QStringLiteral("the menu opened elsewhere");
            if (!g_orca->waitForFocus(QStringLiteral("Include my notes"), from, kSpoken)
                || !g_orca->waitForSpeech(QStringLiteral("checked"), from, kSpoken) || !g_orca->waitUntilQuiet())
                return QStringLiteral("not heard:\n") + g_orca->transcriptSince(from);
            if (said(QStringLiteral("not checked"), from) == on)
                return QStringLiteral("the wrong state:\n") + g_orca->transcriptSince(from);
            return OrcaSession::tap(on ? "Escape" : "Return") ? QString() : QStringLiteral("no key");
        };
        connect(menu, &QMenu::aboutToShow, &view, [&] {
            QTimer::singleShot(0, &view, [&] {
                fault = whileOpen();
                if (!fault.isEmpty())
                    menu->close();
                done = true;
            });
        });
        for (const bool checked : {false, true}) {
            on = checked;
            done = false;
            const qsizetype from = g_orca->mark();
            QVERIFY(OrcaSession::tap("space"));
            QTRY_VERIFY_WITH_TIMEOUT(done, 4 * kSpoken);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 10000);
            QCOMPARE(view.state().includePrivateNotes(), true);
            if (!checked) {
                QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Include my notes: checked"), from, kSpoken),
                         qPrintable(g_orca->transcriptSince(from)));
            }
            QVERIFY(g_orca->waitUntilQuiet());
            QTRY_VERIFY_WITH_TIMEOUT(share->hasFocus(), 10000);
        }

        // A recording paused and resumed from its button. Started as the consent sheet's Start
        // does, without the sheet, so the window keeps the focus: the sheet has tests of its own.
        view.state().recording().setSkipFutureConsent(true);
        view.state().recording().confirmStartRecording();
        QTRY_VERIFY_WITH_TIMEOUT(store.isRecording(), 10000);
        QVERIFY(!view.consentDialog());
        auto *pause = view.findChild<QPushButton *>(QStringLiteral("pauseRecording"));
        QTRY_VERIFY_WITH_TIMEOUT(pause->isVisible(), 10000);
        view.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(view.isActiveWindow(), 10000);
        focusWithOrca(pause, QStringLiteral("Pause recording"));
        if (QTest::currentTestFailed())
            return;
        for (const QString &heard : {QStringLiteral("Recording paused"), QStringLiteral("Recording resumed")}) {
            const qsizetype from = g_orca->mark();
            QVERIFY(OrcaSession::tap("space"));
            QTRY_COMPARE_WITH_TIMEOUT(store.isPaused(), heard.endsWith(QLatin1String("paused")), 10000);
            QVERIFY2(g_orca->waitForSpeech(heard, from, kSpoken), qPrintable(g_orca->transcriptSince(from)));
            QVERIFY(g_orca->waitUntilQuiet());
        }
        view.findChild<QPushButton *>(QStringLiteral("stopRecording"))->click();
        QVERIFY(ControllerHarness::waitFor(
            [&] {
                h.clock.advance(std::chrono::milliseconds(500));
                return !store.isRecording() && !store.isFinalizing() && !h->meetingOperations().meetingOperation()
                    && !store.notesGenerationID();
            },
            20000));
        ControllerHarness::settle(4);
        QVERIFY(g_orca->waitUntilQuiet());

        // An import: its halfway point, then its end.
        h.speech->queueText(QStringLiteral("First part."));
        h.speech->queueText(QStringLiteral("Second part."), true);
        qsizetype from = g_orca->mark();
        view.findChild<QPushButton *>(QStringLiteral("importAudio"))->click();
        QVERIFY(ControllerHarness::waitFor([&] { return h.speech->held() == 1; }, 20000));
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("50% transcribed"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        from = g_orca->mark();
        h.speech->open();
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Transcription finished"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(!said(QStringLiteral("50% transcribed"), from));
        QVERIFY(ControllerHarness::waitFor(
            [&] { return !h->meetingOperations().meetingOperation() && !store.notesGenerationID(); }, 20000));
    }

    // Tab from the message lands in the reply address, which Orca names; Send with no mail program
    // says so at once, and the sheet stays with everything typed.
    void theFeedbackSheetIsHeardFieldByFieldAndWhenNothingWasSent()
    {
        ControllerHarness h;
        FixedAppearance appearance;
        int dismissed = 0;
        FeedbackView sheet(
            h.historyStore(), h.controller(), h.usageCounters(), [&] { ++dismissed; }, &appearance);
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
            QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Message"), from, kSpoken),
                     qPrintable(g_orca->transcriptSince(from)));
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
