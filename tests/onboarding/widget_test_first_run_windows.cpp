// The windows a new user meets, each built from what it works with, driven from the keyboard
// and without a network: the keys every
// window answers, a minimised window coming back, the Know Me sheet's focus, the default
// button's focus ring, and the speech-engine step failing against a closed local port, telling
// where the model's file goes and going on once it is there.
#include "core/ui/ui_font.h"
#include "dashboard/ui/dashboard_view.h"
#include "dictation/app_controller.h"
#include "dictation/ui/pending_results_view.h"
#include "onboarding/know_me_download_step.h"
#include "onboarding/know_me_interview.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/ui/know_me_interview_sheet.h"
#include "onboarding/ui/ob_palette.h"
#include "onboarding/ui/ob_widgets.h"
#include "onboarding/ui/onboarding_steps.h"
#include "onboarding/ui/onboarding_window.h"
#include "settings/profile_store.h"
#include "shell/ui/window_front.h"
#include "speech/speech_model_downloader.h"
#include "speech/transcriber.h"
#include "support/controller_harness.h"
#include "support/fake_dictation_activity.h"
#include "support/fake_file_manager.h"
#include "support/fake_permission_probe.h"
#include "support/onboarding_rig.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The key as the window system delivers it: to the focused control, then up to the window.
void press(QWidget *window, int key, Qt::KeyboardModifiers modifiers)
{
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, Qt::Key(key), modifiers);
    settle();
}

// A port on 127.0.0.1 that nothing listens on: every connection is refused at once.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class WidgetTestFirstRunWindows : public QObject {
    Q_OBJECT

private slots:
    void keysInEveryWindow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("outcome");
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        for (const QString &window :
             {QStringLiteral("dashboard"), QStringLiteral("results"), QStringLiteral("Feedback sheet")}) {
            QTest::addRow("%s, Escape", qPrintable(window))
                << window << int(Qt::Key_Escape) << none << QStringLiteral("hidden");
            QTest::addRow("%s, Ctrl+W", qPrintable(window))
                << window << int(Qt::Key_W) << ctrl << QStringLiteral("hidden");
        }
        // The welcome window here has no tray to go to: it is the program's only window and stays.
        QTest::newRow("welcome without a tray, Escape")
            << QStringLiteral("welcome") << int(Qt::Key_Escape) << none << QStringLiteral("stays");
        QTest::newRow("welcome without a tray, Ctrl+W")
            << QStringLiteral("welcome") << int(Qt::Key_W) << ctrl << QStringLiteral("stays");
        QTest::newRow("welcome, Return") << QStringLiteral("welcome") << int(Qt::Key_Return) << none
                                         << QStringLiteral("default");
        QTest::newRow("welcome, Enter") << QStringLiteral("welcome") << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                        << QStringLiteral("default");
        QTest::newRow("Know Me, Return") << QStringLiteral("Know Me") << int(Qt::Key_Return) << none
                                         << QStringLiteral("default");
        QTest::newRow("Know Me, Escape") << QStringLiteral("Know Me") << int(Qt::Key_Escape) << none
                                         << QStringLiteral("hidden");
        QTest::newRow("Know Me, Ctrl+W") << QStringLiteral("Know Me") << int(Qt::Key_W) << ctrl
                                         << QStringLiteral("hidden");
    }

    void keysInEveryWindow()
    {
        QFETCH(QString, window);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, outcome);
        // Each window is given what it works with; only the dashboard is built from the controller.
        std::optional<OnboardingRig> rig;
        std::optional<ControllerHarness> harness;
        FakeDictationActivity results;
        FixedAppearance appearance;
        FakePermissionProbe probe;
        probe.grantAll();

        std::unique_ptr<QWidget> owner;
        QPointer<QWidget> target;
        std::function<bool()> defaultPressed;
        if (window == QLatin1String("welcome")) {
            OnboardingWindow::Hooks hooks;
            hooks.permissions = &probe;
            hooks.appearance = &appearance;
            rig.emplace();
            auto *welcome = new OnboardingWindow(rig->access(), hooks);
            owner.reset(welcome);
            target = welcome;
            QCOMPARE(welcome->primaryButton()->text(), QStringLiteral("Let's go"));
            defaultPressed = [welcome] { return welcome->flow().step() == OnboardingFlow::permissions; };
        } else if (window == QLatin1String("dashboard") || window == QLatin1String("Feedback sheet")) {
            harness.emplace();
            DashboardView::Services services;
            services.appearance = &appearance;
            services.pasteboard = harness->pasteboard.get();
            services.trayIconVisible = [] { return true; };
            services.hosted.feedbackSheet
                = [](DashboardContext &, std::function<void()>, QWidget *parent) -> QWidget * {
                return new QLabel(QStringLiteral("Tell us"), parent);
            };
            auto *dashboard = new DashboardView(HarnessDashboard::sources(*harness), std::move(services));
            owner.reset(dashboard);
            target = dashboard;
            if (window == QLatin1String("Feedback sheet")) {
                dashboard->show();
                QVERIFY(QTest::qWaitForWindowExposed(dashboard));
                dashboard->state().setShowFeedback(true);
                settle();
                target = nullptr;
                for (QDialog *dialog : dashboard->findChildren<QDialog *>()) {
                    if (dialog->isVisible())
                        target = dialog;
                }
                QVERIFY(target);
                QCOMPARE(target->windowTitle(), QStringLiteral("Feedback"));
            }
        } else if (window == QLatin1String("results")) {
            owner = std::make_unique<PendingResultsView>(results);
            target = owner.get();
        } else {
            rig.emplace();
            Profile stored;
            stored.name = QStringLiteral("Bram Okafor");
            rig->profiles.setProfile(stored);
            auto *sheet = new KnowMeInterviewSheet(rig->profiles, rig->dictionary, rig->counters, false);
            owner.reset(sheet);
            target = sheet;
            QCOMPARE(sheet->windowTitle(), QStringLiteral("Know Me"));
            defaultPressed = [sheet] { return sheet->interview().step() == 1; };
        }
        target->show();
        target->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(target));
        settle();

        press(target, key, Qt::KeyboardModifiers(modifiers));
        if (outcome == QLatin1String("hidden")) {
            QVERIFY2(!target || !target->isVisible(), qPrintable(window));
        } else if (outcome == QLatin1String("stays")) {
            QVERIFY2(target && target->isVisible(), qPrintable(window));
        } else {
            QVERIFY(target->isVisible());
            QVERIFY(defaultPressed());
        }
        if (window == QLatin1String("Feedback sheet"))
            QVERIFY(!static_cast<DashboardView *>(owner.get())->state().showFeedback());
    }

    // A minimised window comes back from the tray's "Open Dashboard…" and a second start.
    void aMinimisedWindowComesBack()
    {
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMinimized();
        settle();
        QVERIFY(window.isMinimized());
        WindowFront::bringToFront(&window);
        settle();
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }

    // A re-run opens with the stored answers and the keyboard in the answer field, so Space
    // types a space instead of pressing "Skip".
    void knowMeStartsInTheAnswerWithTheStoredName()
    {
        OnboardingRig rig;
        Profile stored;
        stored.name = QStringLiteral("Bram Okafor");
        rig.profiles.setProfile(stored);
        KnowMeInterviewSheet sheet(rig.profiles, rig.dictionary, rig.counters, false);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        settle();
        QCOMPARE(sheet.focusWidget(), static_cast<QWidget *>(sheet.answerField()));
        QCOMPARE(sheet.answerField()->text(), QStringLiteral("Bram Okafor"));
        QTest::mouseClick(sheet.skipButton(), Qt::LeftButton);
        QCOMPARE(rig.profiles.profile().name, QStringLiteral("Bram Okafor"));
    }

    // The footer's default button and "‹ Back" show a ring when the keyboard reaches them,
    // and the ring around "‹ Back" keeps clear of its words.
    void theFooterButtonsShowTheirFocus()
    {
        OnboardingRig rig;
        FakePermissionProbe probe;
        probe.grantAll();
        OnboardingWindow::Hooks hooks;
        hooks.permissions = &probe;
        OnboardingWindow window(rig.access(), hooks);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.flow().forward();
        settle();
        for (OBButton *button : {window.primaryButton(), window.backButton()}) {
            QVERIFY(button->isVisible());
            // The step change gave the focus to "Continue": each is looked at without it first.
            if (QWidget *focused = window.focusWidget())
                focused->clearFocus();
            settle();
            const QImage before = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            settle();
            const QImage after = button->grab().toImage();
            QVERIFY2(before != after, qPrintable(button->text()));
            button->clearFocus();
        }
        const QFontMetrics metrics(UiFont::pixels(13));
        QVERIFY(window.backButton()->sizeHint().width() >= metrics.horizontalAdvance(window.backButton()->text()) + 8);
    }

    // Offline: the download of the picked engine is refused by a closed local port. The step
    // says what failed and where the file goes, opens the folder, keeps its title and "Try
    // again" in view, and goes on by itself once the file is placed there.
    void theOfflineEngineStepShowsTheWayPast_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void theOfflineEngineStepShowsTheWayPast()
    {
        QFETCH(bool, dark);
        const quint16 port = closedPort();
        QVERIFY(port);
        const qint64 size = 4096;
        const SpeechModelCatalog catalog(
            {{QStringLiteral("small"), QStringLiteral("ggml-small.bin"), size, QString(64, QLatin1Char('0'))}});
        QTemporaryDir models;
        auto downloader = std::make_shared<SpeechModelDownloader>(
            models.path(), catalog, QUrl(QStringLiteral("http://127.0.0.1:%1/models/").arg(port)));
        Settings settings = OnboardingRig::defaultSettings();
        settings.didOnboard = false;
        OnboardingRig rig(settings, downloader);
        FakePermissionProbe probe;
        probe.grantAll();
        FixedAppearance appearance;
        appearance.dark = dark;
        auto files = std::make_shared<FakeFileManager>();
        OnboardingWindow::Hooks hooks;
        hooks.permissions = &probe;
        hooks.appearance = &appearance;
        hooks.fileManager = files;
        OnboardingWindow window(rig.access(), hooks);
        window.flow().engineStep().setRecommended(QStringLiteral("small"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.flow().forward();
        window.flow().forward();
        auto *engine = static_cast<SpeechEnginePage *>(window.page(OnboardingFlow::speechEngine));
        KnowMeDownloadStep &step = window.flow().engineStep();
        QVERIFY(ControllerHarness::waitFor([&] { return step.selected().has_value(); }));
        ControllerHarness::settle();
        rig->fakeClock().advance(1500ms);
        QVERIFY(ControllerHarness::waitFor([&] { return step.failed(); }, 10000));
        settle();

        const QString folder = models.path() + QStringLiteral("/whisper-small");
        QVERIFY(engine->failureLine()->isVisible());
        QCOMPARE(engine->failureLine()->text(),
                 QStringLiteral(
                     "The Small engine could not be downloaded: this computer cannot reach the download server."));
        QVERIFY(engine->placeHint()->isVisible());
        QVERIFY(engine->placeHint()->text().contains(QStringLiteral("ggml-small.bin")));
        // The exact size, so a file of another size is recognised before it is placed.
        QVERIFY(engine->placeHint()->text().contains(QStringLiteral("(exactly %1 bytes)").arg(size)));
        QVERIFY(engine->placeHint()->text().contains(QDir::toNativeSeparators(folder).toHtmlEscaped()));
        QVERIFY(!rig->transcriber().isLoading());

        // The title stays in place; "Try again" is whole inside the visible part.
        QScrollArea *scroll = engine->scrollArea();
        QVERIFY(!scroll->isAncestorOf(engine->title()));
        QVERIFY(ControllerHarness::waitFor([&] {
            settle();
            const QRect retry(engine->retryButton()->mapTo(scroll->viewport(), QPoint(0, 0)),
                              engine->retryButton()->size());
            return scroll->viewport()->rect().contains(retry);
        }));
        QVERIFY(scroll->verticalScrollBar()->styleSheet().contains(QStringLiteral("QScrollBar::handle:vertical")));
        // The engine the failure is about stays whole in view beside it, also with its details open.
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *row : engine->engineRows()) {
            if (row->objectName() == QStringLiteral("small"))
                chosen = row;
        }
        QVERIFY(chosen && chosen->isChecked());
        const auto wholeInView = [&](QWidget *widget) {
            const QRect shown(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
            return scroll->viewport()->rect().contains(shown);
        };
        QVERIFY(ControllerHarness::waitFor([&] {
            settle();
            return wholeInView(chosen) && wholeInView(engine->retryButton()) && wholeInView(engine->failureLine());
        }));
        QVERIFY(engine->detailButton()->isVisible());
        QTest::mouseClick(engine->detailButton(), Qt::LeftButton);
        QVERIFY(step.showDetail());
        QVERIFY(ControllerHarness::waitFor([&] {
            settle();
            return wholeInView(chosen) && wholeInView(engine->retryButton()) && wholeInView(engine->failureLine());
        }));
        QTest::qWait(450); // past the page's settling of the scroll range
        QVERIFY(wholeInView(chosen) && wholeInView(engine->retryButton()));
        // The details come into view below them, as far as the window allows (two lines at least).
        {
            QLabel *detail = engine->detailText();
            QVERIFY(detail->isVisible());
            const QRect shown(detail->mapTo(scroll->viewport(), QPoint(0, 0)), detail->size());
            const int seen = scroll->viewport()->rect().intersected(shown).height();
            QVERIFY2(seen >= std::min(shown.height(), 2 * detail->fontMetrics().lineSpacing()),
                     qPrintable(QStringLiteral("%1 of %2 px of the details in view").arg(seen).arg(shown.height())));
        }
        QTest::mouseClick(engine->detailButton(), Qt::LeftButton);
        QVERIFY(!step.showDetail());
        // For review, beside the other onboarding pictures.
        const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/onboarding/");
        if (QDir().mkpath(shots))
            window.grab().save(shots + (dark ? QStringLiteral("dark") : QStringLiteral("light"))
                               + QStringLiteral("-2-engine-offline.png"));

        QVERIFY(engine->openFolderButton()->isVisible());
        QTest::mouseClick(engine->openFolderButton(), Qt::LeftButton);
        QCOMPARE(files->opened, QStringList{folder});
        QVERIFY(QFileInfo(folder).isDir());

        // The user copies the file in: the step notices it and loads it.
        QFile placed(folder + QStringLiteral("/ggml-small.bin"));
        QVERIFY(placed.open(QIODevice::WriteOnly));
        placed.write(QByteArray(size, 'm'));
        placed.close();
        QVERIFY(ControllerHarness::waitFor([&] { return window.flow().downloadDone(); }, 8000));
        QVERIFY(!step.failed());
        QCOMPARE(window.primaryButton()->text(), QStringLiteral("Try it"));
    }
};

QTEST_MAIN(WidgetTestFirstRunWindows)
#include "widget_test_first_run_windows.moc"
