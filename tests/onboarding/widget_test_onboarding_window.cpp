// The first-run window driven as a user drives it, with the real stores on a temporary data
// folder and the real model downloader fetching a model from a local server: once whole, with
// the real controller and a take recognised on the try-it step, and step by step over a
// dictation double. Every step is saved as a picture for review.
#include "dictation/app_controller.h"
#include "onboarding/know_me_download_step.h"
#include "onboarding/know_me_interview.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/ui/engine_row.h"
#include "onboarding/ui/introduction_page.h"
#include "onboarding/ui/know_me_interview_sheet.h"
#include "onboarding/ui/know_me_text_field.h"
#include "onboarding/ui/ob_widgets.h"
#include "onboarding/ui/onboarding_steps.h"
#include "onboarding/ui/onboarding_window.h"
#include "settings/profile_store.h"
#include "settings/usage_counters.h"
#include "speech/speech_model_downloader.h"
#include "support/controller_harness.h"
#include "support/fake_permission_probe.h"
#include "support/local_http_server.h"
#include "support/onboarding_rig.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/layout_audit.h"

#include <QAccessible>
#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <cmath>

using namespace std::chrono_literals;
using LayoutAudit::objectPath;

namespace {

QString shotsFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/onboarding");
    QDir().mkpath(folder);
    return folder;
}

// Every control shows where the keyboard focus is, too.
LayoutAudit::Options withFocus()
{
    LayoutAudit::Options options;
    options.focus = true;
    return options;
}

// The names under `root` that carry a symbol drawn for the eye (an arrow, a dot, a text cursor,
// a warning sign), which a screen reader would read out or stumble over.
void collectSymbolNames(QAccessibleInterface *node, QStringList &found, int depth = 0)
{
    if (!node || depth > 40)
        return;
    if (!node->state().invisible) {
        const QString name = node->text(QAccessible::Name);
        const bool symbol = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
            return c.category() == QChar::Symbol_Other
                || QStringLiteral("\u2039\u203a\u25cf\u258f\u26a0\u223f\u2261").contains(c);
        });
        if (symbol)
            found << name;
    }
    for (int i = 0; i < node->childCount(); ++i)
        collectSymbolNames(node->child(i), found, depth + 1);
}

// Saves the step's picture and audits it as shown, for the eye and for a screen reader.
void shoot(QWidget *widget, const QString &name, const LayoutAudit::Options &options = withFocus())
{
    QCoreApplication::processEvents();
    widget->grab().save(shotsFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
    VERIFY_LAYOUT_WITH(widget, name, options);
    QStringList symbols;
    collectSymbolNames(QAccessible::queryAccessibleInterface(widget), symbols);
    QVERIFY2(symbols.isEmpty(), qPrintable(name + QStringLiteral(": ") + symbols.join(QLatin1String(" | "))));
}

// Whether `widget` lies wholly inside the part of `area` a user sees.
bool inView(const QScrollArea *area, const QWidget *widget)
{
    const QRect rect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
    return area->viewport()->rect().contains(rect);
}

QAbstractButton *chosenRow(const SpeechEnginePage *engine)
{
    for (QAbstractButton *row : engine->engineRows()) {
        if (row->isChecked())
            return row;
    }
    return nullptr;
}

// The texts presented to screen readers in `window` so far, oldest first.
QStringList announcements(const QWidget *window)
{
    QStringList texts;
    for (const QWidget *notice : window->findChildren<QWidget *>(QStringLiteral("accessibleAnnouncement")))
        texts << notice->accessibleName();
    return texts;
}

void click(QAbstractButton *button)
{
    QVERIFY(button);
    QVERIFY2(button->isVisible(), qPrintable(button->text()));
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

class WidgetTestOnboardingWindow : public QObject {
    Q_OBJECT

    QByteArray m_model;

private slots:
    void initTestCase()
    {
        // Large enough for the meter to show sizes and a rate.
        m_model.resize(12 * 1000 * 1000);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32 *>(m_model.data()), m_model.size() / 4);
    }

    void aNewUserGoesFromWelcomeToTheFirstWords_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void aNewUserGoesFromWelcomeToTheFirstWords()
    {
        QFETCH(bool, dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([this](const HttpRequest &request) {
            if (request.path() != QLatin1String("/models/ggml-tiny.bin"))
                return HttpResponse::text("not here", 404);
            HttpResponse response;
            response.body = m_model;
            response.chunkSize = 1000 * 1000;
            response.chunkInterval = 40ms;
            return response;
        });
        const QString digest
            = QString::fromLatin1(QCryptographicHash::hash(m_model, QCryptographicHash::Sha256).toHex());
        const SpeechModelCatalog catalog(
            {{QStringLiteral("tiny"), QStringLiteral("ggml-tiny.bin"), m_model.size(), digest}});
        QTemporaryDir models;
        auto downloader
            = std::make_shared<SpeechModelDownloader>(models.path(), catalog, server.url(QStringLiteral("/models/")));

        Settings settings = ControllerHarness::defaultSettings();
        settings.didOnboard = false;
        settings.launchAtLogin = false;
        ControllerHarness harness(settings, downloader);
        harness->stopListening();
        FakePermissionProbe probe;
        probe.grantOnRequest = true;
        FixedAppearance appearance;
        appearance.dark = dark;
        QList<bool> loginItems;
        OnboardingWindow::Hooks hooks;
        hooks.applyLoginItem = [&](bool enabled) { loginItems << enabled; };
        hooks.appearance = &appearance;
        hooks.permissions = &probe;
        OnboardingWindow window(harness.assembly().onboardingAccess(), hooks);
        OnboardingFlow &flow = window.flow();
        flow.engineStep().setRecommended(QStringLiteral("tiny"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Welcome to Vantelo"));
        QCOMPARE(window.size(), QSize(720, 470));

        // Step 0: no tray here, so the drawn bar stands in for the callout.
        auto *intro = static_cast<IntroductionPage *>(window.page(0));
        QVERIFY(intro->mockBar()->isVisible());
        // The headline follows the desktop: nothing to point up at.
        QCOMPARE(intro->heading(), QStringLiteral("I live in the Vantelo window."));
        QVERIFY(window.caption()->isVisible());
        QVERIFY(!window.backButton()->isVisible());
        shoot(&window, scheme + QStringLiteral("-0-introduction"));
        QCOMPARE(window.primaryButton()->text(), QStringLiteral("Let's go"));
        click(window.primaryButton());

        // Step 1: the rows are granted in order.
        auto *permissions = static_cast<PermissionsPage *>(window.page(1));
        QCOMPARE(flow.step(), 1);
        QVERIFY(window.backButton()->isVisible());
        QCOMPARE(window.countText()->text(), QStringLiteral("0 of 3"));
        QVERIFY(window.continueAnywayButton()->isVisible());
        QVERIFY(permissions->allowButton(Permission::microphone)->isVisible());
        QVERIFY(!permissions->allowButton(Permission::accessibility)->isVisible());
        shoot(&window, scheme + QStringLiteral("-1-permissions"));
        click(permissions->allowButton(Permission::microphone));
        QVERIFY(permissions->allowedLabel(Permission::microphone)->isVisible());
        click(permissions->allowButton(Permission::accessibility));
        QCOMPARE(window.countText()->text(), QStringLiteral("2 of 3"));
        shoot(&window, scheme + QStringLiteral("-1-permissions-two"));
        click(permissions->allowButton(Permission::inputMonitoring));
        QVERIFY(!window.countText()->isVisible());
        QCOMPARE(window.primaryButton()->text(), QStringLiteral("Continue"));
        shoot(&window, scheme + QStringLiteral("-1-permissions-all"));
        click(window.primaryButton());

        // Step 2: the recommended engine is preselected and downloads after the delay.
        auto *engine = static_cast<SpeechEnginePage *>(window.page(2));
        QCOMPARE(flow.step(), 2);
        QVERIFY(ControllerHarness::waitFor([&] { return flow.engineStep().selected().has_value(); }));
        QVERIFY(window.progressCapsule()->isVisible());
        QVERIFY(!window.primaryButton()->isVisible());
        QCOMPARE(engine->note()->text(), QStringLiteral("Starting in a moment \u2014 switch engines freely."));
        // The step opens on its list: the chosen engine and its status are in view together.
        QTRY_VERIFY(chosenRow(engine) && inView(engine->scrollArea(), chosenRow(engine)));
        QTRY_VERIFY(inView(engine->scrollArea(), engine->statusCard()));
        // Tab from the footer into the scrolled cards brings the control it lands on into view.
        engine->scrollArea()->verticalScrollBar()->setValue(engine->scrollArea()->verticalScrollBar()->maximum());
        window.backButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window.backButton(), Qt::Key_Tab);
        QVERIFY(engine->isAncestorOf(window.focusWidget()));
        QTRY_VERIFY2(inView(engine->scrollArea(), window.focusWidget()), qPrintable(objectPath(window.focusWidget())));
        QTest::keyClicks(engine->nameField()->lineEdit(), QStringLiteral("  Maren Holt "));
        shoot(&window, scheme + QStringLiteral("-2-engine-starting"));
        engine->nameField()->lineEdit()->clearFocus();
        ControllerHarness::settle();
        harness.clock.advance(1500ms);
        QVERIFY(ControllerHarness::waitFor([&] { return flow.engineStep().meter().received() > 2000000; }, 10000));
        QVERIFY(engine->figures()->text().contains(QStringLiteral(" of 12 MB")));
        QVERIFY(window.progressCapsule()->fraction() > 0);
        shoot(&window, scheme + QStringLiteral("-2-engine-downloading"));
        QVERIFY(ControllerHarness::waitFor([&] { return flow.downloadDone(); }, 20000));
        QVERIFY(downloader->isDownloaded(QStringLiteral("tiny")));
        QCOMPARE(harness->settings().whisperModel, QStringLiteral("tiny"));
        QVERIFY(engine->figures()->text().contains(QStringLiteral("12 of 12 MB")));
        QCOMPARE(window.primaryButton()->text(), QStringLiteral("Try it"));
        // Ready: which engine it is comes into view beside "Downloaded once", from where the
        // name left the cards.
        QTRY_VERIFY(inView(engine->scrollArea(), chosenRow(engine)));
        QVERIFY(inView(engine->scrollArea(), engine->statusCard()));
        shoot(&window, scheme + QStringLiteral("-2-engine-ready"));
        click(window.primaryButton());
        // Leaving the step saved the trimmed name.
        QCOMPARE(harness.profileStore().profile().name, QStringLiteral("Maren Holt"));

        // Step 3: a real take through the controller fills the line and moves on.
        auto *tryIt = static_cast<TryItPage *>(window.page(3));
        QCOMPARE(flow.step(), 3);
        QVERIFY(harness->isListening());
        QVERIFY(tryIt->instruction()->text().contains(QStringLiteral("<b>Right Ctrl</b>")));
        QVERIFY(tryIt->inkLine()->text().contains(QStringLiteral("typing.")));
        shoot(&window, scheme + QStringLiteral("-3-try-it"));
        // Partial transcripts run through the same engine, so every transcription answers alike.
        harness.speech->setDefaultText(QStringLiteral("This is much faster than typing."));
        harness.press();
        QVERIFY(tryIt->below()->text().contains(QStringLiteral("Listening")));
        shoot(&window, scheme + QStringLiteral("-3-try-it-listening"));
        harness.speak(3.0);
        harness.release();
        QVERIFY(ControllerHarness::waitFor([&] { return flow.helloDone(); }));
        for (int i = 0; i < 10 && flow.revealedWords() < 6; ++i) {
            ControllerHarness::settle();
            harness.clock.advance(70ms);
        }
        ControllerHarness::settle();
        if (flow.step() == 3)
            shoot(&window, scheme + QStringLiteral("-3-try-it-filled"));
        harness.clock.advance(420ms);
        QVERIFY(ControllerHarness::waitFor([&] { return flow.step() == 4; }));

        // Step 4: the words, the comparison, and the way out.
        auto *words = static_cast<FirstWordsPage *>(window.page(4));
        QCOMPARE(words->quotation()->text(), QStringLiteral("\u201cThis is much faster than typing.\u201d"));
        QCOMPARE(words->comparison()->text(),
                 QStringLiteral("You spoke for 3 seconds. Typing that would have taken 9 seconds."));
        QVERIFY(window.caption()->isVisible());
        QVERIFY(window.primaryButton()->isEnabled());
        QTest::qWait(600);
        shoot(&window, scheme + QStringLiteral("-4-first-words"));
        click(window.primaryButton());
        QVERIFY(!window.isVisible());
        QCOMPARE(loginItems, QList<bool>{false});
        QVERIFY(Settings::load(harness.dataFolder()).didOnboard);
        QCOMPARE(harness.usageCounters().counts().value(QStringLiteral("action.onboarding_completed")), 1);
    }

    // The bars the welcome window draws are progress bars to a screen reader, valued in whole
    // percent; a share not known (NaN) is a finished one, as the bars draw it.
    void theDrawnBarsTellTheirShare_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("told");
        QTest::newRow("part") << 0.456 << 46.0;
        QTest::newRow("below nothing") << -0.2 << 0.0;
        QTest::newRow("beyond all") << 1.7 << 100.0;
        QTest::newRow("not known") << std::nan("") << 100.0;
    }
    void theDrawnBarsTellTheirShare()
    {
        QFETCH(double, fraction);
        QFETCH(double, told);
        OBProgressBar bar;
        bar.setAccessibleName(QStringLiteral("Download"));
        DownloadProgressCapsule capsule;
        for (QWidget *widget : {static_cast<QWidget *>(&bar), static_cast<QWidget *>(&capsule)}) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(iface);
            QCOMPARE(iface->role(), QAccessible::ProgressBar);
            QCOMPARE(iface->valueInterface()->currentValue().toDouble(), 0.0);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(&bar)->text(QAccessible::Name), QStringLiteral("Download"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&capsule)->text(QAccessible::Name), QStringLiteral("Try it"));
        bar.setFraction(fraction);
        capsule.setFraction(fraction);
        // Told at most twice a second, the end at once.
        for (QWidget *widget : {static_cast<QWidget *>(&bar), static_cast<QWidget *>(&capsule)})
            QTRY_COMPARE(QAccessible::queryAccessibleInterface(widget)->valueInterface()->currentValue().toDouble(),
                         told);
    }

    void aFailedDownloadOffersTryAgainAndReopeningKeepsTheStep()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        int asked = 0;
        server.setHandler([&](const HttpRequest &) {
            ++asked;
            return HttpResponse::text("gone", 404);
        });
        const SpeechModelCatalog catalog(
            {{QStringLiteral("tiny"), QStringLiteral("ggml-tiny.bin"), 10, QString(64, QLatin1Char('0'))}});
        QTemporaryDir models;
        auto downloader
            = std::make_shared<SpeechModelDownloader>(models.path(), catalog, server.url(QStringLiteral("/models/")));
        Settings settings = OnboardingRig::defaultSettings();
        settings.didOnboard = false;
        OnboardingRig rig(settings, downloader);
        FakePermissionProbe probe;
        probe.grantAll();
        OnboardingWindow::Hooks hooks;
        hooks.permissions = &probe;
        OnboardingWindow window(rig.access(), hooks);
        window.flow().engineStep().setRecommended(QStringLiteral("tiny"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        click(window.primaryButton());
        click(window.primaryButton());
        auto *engine = static_cast<SpeechEnginePage *>(window.page(2));
        QVERIFY(ControllerHarness::waitFor([&] { return window.flow().engineStep().selected().has_value(); }));
        ControllerHarness::settle();
        rig->fakeClock().advance(1500ms);
        QVERIFY(ControllerHarness::waitFor([&] { return window.flow().engineStep().failed(); }, 10000));
        QVERIFY(engine->figures()->text().contains(QStringLiteral("stopped")));
        QVERIFY(engine->retryButton()->isVisible());
        click(engine->detailButton());
        QVERIFY(engine->detailText()->isVisible());
        QVERIFY(!engine->detailText()->text().isEmpty());
        QCOMPARE(engine->detailButton()->text(), QStringLiteral("Hide details"));
        // A screen reader hears the words shown and that the details are open.
        QAccessibleInterface *details = QAccessible::queryAccessibleInterface(engine->detailButton());
        QCOMPARE(details->text(QAccessible::Name), QStringLiteral("Hide details"));
        QVERIFY(details->state().expandable && details->state().expanded);
        shoot(&window, QStringLiteral("light-2-engine-failed"));

        // Closed and opened again, the same window shows the same step.
        window.close();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.flow().step(), 2);
        const int before = asked;
        click(engine->retryButton());
        QVERIFY(!window.flow().engineStep().failed());
        QCOMPARE(engine->note()->text(), QStringLiteral("Starting in a moment \u2014 switch engines freely."));
        ControllerHarness::settle();
        rig->fakeClock().advance(std::chrono::milliseconds(KnowMeDownloadStep::retryDelayMs));
        QVERIFY(ControllerHarness::waitFor([&] { return asked > before; }, 10000));
    }

    // Space on the footer's button moves to the next step with the keyboard focus on that step's
    // first control, ready for the next key, and the step's title is presented to screen readers.
    void theKeyboardFocusFollowsEachStep()
    {
        OnboardingRig rig;
        FakePermissionProbe probe;
        probe.grantAll();
        OnboardingWindow::Hooks hooks;
        hooks.permissions = &probe;
        OnboardingWindow window(rig.access(), hooks);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.primaryButton()->setFocus(Qt::TabFocusReason);

        // Step 1 shows no control of its own with every switch on: the footer's "Continue" has it.
        QTest::keyClick(window.focusWidget(), Qt::Key_Space);
        QCOMPARE(window.flow().step(), 1);
        QCOMPARE(window.focusWidget(), window.primaryButton());
        QVERIFY(window.primaryButton()->showsKeyboardFocus());
        QTRY_VERIFY(announcements(&window).contains(QStringLiteral("Three switches, then we're done.")));

        // Step 2: an engine row, in view.
        QTest::keyClick(window.focusWidget(), Qt::Key_Space);
        QCOMPARE(window.flow().step(), 2);
        auto *engine = static_cast<SpeechEnginePage *>(window.page(2));
        QVERIFY(window.focusWidget());
        QVERIFY2(engine->engineRows().contains(qobject_cast<QAbstractButton *>(window.focusWidget())),
                 qPrintable(objectPath(window.focusWidget())));
        QTRY_VERIFY(inView(engine->scrollArea(), window.focusWidget()));
        QTRY_VERIFY(announcements(&window).contains(QStringLiteral("Pick your speech engine.")));
        // The engine in use is found a moment after the step opens: the focus is then on it, the
        // radio group's chosen row, still showing it came by the keyboard.
        QTRY_VERIFY(window.focusWidget() && qobject_cast<QAbstractButton *>(window.focusWidget())
                    && qobject_cast<QAbstractButton *>(window.focusWidget())->isChecked());
        QVERIFY(static_cast<EngineRow *>(window.focusWidget())->showsKeyboardFocus());

        // Back to step 1 by the keyboard: its first control has the focus again.
        window.backButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window.backButton(), Qt::Key_Space);
        QCOMPARE(window.flow().step(), 1);
        QVERIFY(window.focusWidget() && window.focusWidget()->isVisible());
    }

    // The try-it step's "Skip" has no more to do once the first words are in, yet a screen-reader
    // user on it keeps the focus there through the take: it never jumps to "Back" unasked.
    void theFocusStaysOnSkipThroughTheFirstTake()
    {
        OnboardingRig rig;
        FakePermissionProbe probe;
        probe.grantAll();
        OnboardingWindow::Hooks hooks;
        hooks.permissions = &probe;
        OnboardingWindow window(rig.access(), hooks);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        OnboardingFlow &flow = window.flow();
        flow.setDownloadDone(true);
        flow.forward();
        flow.forward();
        flow.forward();
        QCOMPARE(flow.step(), int(OnboardingFlow::tryIt));
        auto *tryIt = static_cast<TryItPage *>(window.page(OnboardingFlow::tryIt));
        OBButton *skip = tryIt->skipButton();
        skip->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), skip);

        rig.dictation.setRecording(true);
        rig.dictation.setPartialTranscript(QStringLiteral("This is"));
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), skip);
        rig.dictation.setRecording(false);
        rig.dictation.recognize(QStringLiteral("This is much faster than typing."));
        QCoreApplication::processEvents();
        QVERIFY(flow.helloDone());
        QCOMPARE(flow.step(), int(OnboardingFlow::tryIt));
        QVERIFY2(QApplication::focusWidget() == skip, qPrintable(objectPath(QApplication::focusWidget())));
        QVERIFY(skip->isVisible());
        QVERIFY(skip->showsKeyboardFocus());

        // Pressed now, it goes on at once.
        QTest::keyClick(skip, Qt::Key_Space);
        QCOMPARE(flow.step(), int(OnboardingFlow::firstWords));
    }

    // "Allow" hides once its switch is on; the focus it held goes on to the next row's "Allow",
    // and after the last to the footer's "Continue", showing its ring where the keyboard was used.
    // "I live up there." only where the tray is up there: a panel along the bottom is down
    // there, and a tray whose place the desktop does not say gets no direction.
    void theHeadlineSaysWhereTheTrayIs()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(IntroductionPage::trayHeading(QRect(screen.right() - 40, screen.top(), 24, 24)),
                 QStringLiteral("I live up there."));
        QCOMPARE(IntroductionPage::trayHeading(QRect(screen.right() - 40, screen.bottom() - 30, 24, 24)),
                 QStringLiteral("I live down there."));
        QCOMPARE(IntroductionPage::trayHeading(std::nullopt), QStringLiteral("I live in your panel."));
    }

    // The switch that watches the push-to-talk key has one name, the one Settings gives it.
    void thePermissionsAreNamedAsSettingsNamesThem()
    {
        OnboardingRig rig;
        FakePermissionProbe probe;
        OnboardingWindow::Hooks hooks;
        hooks.permissions = &probe;
        OnboardingWindow window(rig.access(), hooks);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        click(window.primaryButton());
        auto *permissions = static_cast<PermissionsPage *>(window.page(1));
        QCOMPARE(permissions->allowButton(Permission::inputMonitoring)->accessibleName(),
                 QStringLiteral("Allow Input Monitoring"));
        QStringList titles;
        for (QLabel *label : permissions->findChildren<QLabel *>())
            titles << label->text();
        QVERIFY2(titles.contains(QStringLiteral("Input Monitoring")), qPrintable(titles.join(QStringLiteral(" | "))));
        QVERIFY2(!titles.join(QLatin1Char(' ')).contains(QStringLiteral("Key Monitoring")),
                 qPrintable(titles.join(QStringLiteral(" | "))));
    }

    void theFocusMovesOnFromEachAllow_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("keyboard") << true;
        QTest::newRow("mouse") << false;
    }
    void theFocusMovesOnFromEachAllow()
    {
        QFETCH(bool, keyboard);
        OnboardingRig rig;
        FakePermissionProbe probe;
        probe.grantOnRequest = true;
        OnboardingWindow::Hooks hooks;
        hooks.permissions = &probe;
        OnboardingWindow window(rig.access(), hooks);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        click(window.primaryButton());
        QCOMPARE(window.flow().step(), 1);
        auto *permissions = static_cast<PermissionsPage *>(window.page(1));

        const auto order = allCases<Permission>();
        for (std::size_t i = 0; i < order.size(); ++i) {
            OBButton *allow = permissions->allowButton(order.at(i));
            QVERIFY(allow->isVisible());
            if (keyboard) {
                allow->setFocus(Qt::TabFocusReason);
                QTest::keyClick(allow, Qt::Key_Space);
            } else {
                // The click gives the focus to what it presses.
                allow->clearFocus();
                click(allow);
            }
            QVERIFY(!allow->isVisible());
            QWidget *expected = i + 1 < order.size() ? static_cast<QWidget *>(permissions->allowButton(order.at(i + 1)))
                                                     : static_cast<QWidget *>(window.primaryButton());
            QVERIFY2(window.focusWidget() == expected,
                     qPrintable(window.focusWidget() ? objectPath(window.focusWidget()) : QStringLiteral("no focus")));
            QVERIFY(expected->hasFocus());
            QCOMPARE(static_cast<OBButton *>(expected)->showsKeyboardFocus(), keyboard);
            // The focus went on past what was allowed to the next switch: Shift+Tab goes back to it,
            // and it reads as such.
            if (keyboard && i + 1 < order.size()) {
                QLabel *allowed = permissions->allowedLabel(order.at(i));
                QTest::keyClick(window.focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
                QVERIFY2(window.focusWidget() == allowed, qPrintable(objectPath(window.focusWidget())));
                QVERIFY(QAccessible::queryAccessibleInterface(allowed)
                            ->text(QAccessible::Name)
                            .endsWith(QLatin1String(" allowed")));
                QTest::keyClick(allowed, Qt::Key_Tab);
                QVERIFY2(window.focusWidget() == expected, qPrintable(objectPath(window.focusWidget())));
            }
        }
        QCOMPARE(window.primaryButton()->text(), QStringLiteral("Continue"));
        // Moving through the step by Tab meets every switch's outcome, in order, and comes back.
        QList<QWidget *> met;
        for (int press = 0; press < 12 && (met.isEmpty() || window.focusWidget() != window.primaryButton()); ++press) {
            QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
            met << window.focusWidget();
        }
        QList<qsizetype> at;
        for (const Permission permission : order)
            at << met.indexOf(permissions->allowedLabel(permission));
        QVERIFY2(at[0] >= 0 && at[0] < at[1] && at[1] < at[2],
                 qPrintable(QStringLiteral("%1 %2 %3").arg(at[0]).arg(at[1]).arg(at[2])));
        QCOMPARE(window.focusWidget(), window.primaryButton());
    }

    void theInterviewSheetSavesTheProfile()
    {
        OnboardingRig rig;
        for (const bool dark : {false, true}) {
            KnowMeInterviewSheet sheet(rig.profiles, rig.dictionary, rig.counters, dark);
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QVERIFY(!sheet.backButton()->isVisible());
            QCOMPARE(sheet.nextButton()->text(), QStringLiteral("Next"));
            // The second time round the stored name is there already; typing replaces it.
            sheet.answerField()->selectAll();
            QTest::keyClicks(sheet.answerField(), QStringLiteral("Maren Holt"));
            shoot(&sheet, QStringLiteral("%1-know-me-0").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
            QTest::keyClick(sheet.answerField(), Qt::Key_Return);
            QCOMPARE(sheet.interview().step(), 1);
            QVERIFY(sheet.backButton()->isVisible());
            click(sheet.backButton());
            QCOMPARE(sheet.answerField()->text(), QStringLiteral("Maren Holt"));
            for (int i = 0; i < 4; ++i)
                click(sheet.nextButton());
            QCOMPARE(sheet.nextButton()->text(), QStringLiteral("Finish"));
            shoot(&sheet, QStringLiteral("%1-know-me-4").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
            click(sheet.nextButton());
            QCOMPARE(sheet.result(), int(QDialog::Accepted));
        }
        QCOMPARE(rig.profiles.profile().name, QStringLiteral("Maren Holt"));
        QCOMPARE(rig.counters.counts().value(QStringLiteral("action.know_me_interview_finished")), 2);
    }
};

QTEST_MAIN(WidgetTestOnboardingWindow)
#include "widget_test_onboarding_window.moc"
