#include "cleanup/rewrite_failure.h"
#include "cleanup/rewrite_target_tracker.h"
#include "core/ui/app_icon.h"
#include "dictation/ui/status_icon_animator.h"
#include "platform/platform_services.h"
#include "platform/push_to_talk_key_naming.h"
#include "shell/ui/tray_menu.h"
#include "speech/model_preparation_status.h"
#include "speech/speech_engine_error.h"
#include "speech/speech_model_catalog.h"
#include "speech/speech_model_downloader.h"
#include "speech/speech_model_problem.h"
#include "support/fake_cleanup_control.h"
#include "support/fake_dictation_session.h"
#include "support/fake_push_to_talk_listening.h"
#include "support/temporary_home.h"
#include "support/ui/menu_entries.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList texts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("---") : shownMenuText(action));
    return out;
}

// Every entry of the menu and its submenus.
QList<QAction *> allActions(const QMenu *menu)
{
    QList<QAction *> out;
    for (QAction *action : menu->actions()) {
        out << action;
        if (action->menu())
            out << allActions(action->menu());
    }
    return out;
}

// A submenu's entries in order, "✓ " before the checked ones, "---" for a separator.
QStringList marked(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            out << QStringLiteral("---");
        else
            out << (action->isChecked() ? QStringLiteral("\u2713 ") : QString()) + shownMenuText(action);
    }
    return out;
}

// The menu on its own: the settings held as they are, dictation and its results as doubles, and
// the real model operations over the given model source.
struct MenuRig {
    explicit MenuRig(Settings settings = {}, std::shared_ptr<SpeechModelSource> models = {})
        : session(std::move(settings), std::move(models))
    {
        activity.setListening(false);
        listening.activity = &activity;
    }

    TrayMenuSources sources()
    {
        return {session, activity, listening, cleanup, session.modelPreparation(), session.modelSelection(), targets};
    }

    FakeDictationSession session;
    FakeDictationActivity activity;
    FakePushToTalkListening listening;
    FakeCleanupControl cleanup;
    RewriteTargetTracker targets{false, QStringLiteral("vantelo"), 0, nullptr};
    StatusIconAnimator icon;
};

} // namespace

class TestTrayMenu : public QObject {
    Q_OBJECT

private:
    TemporaryHome m_home;

private slots:
    void entriesFollowDictation()
    {
        Settings settings;
        settings.hotkey = Hotkey::f9;
        MenuRig rig(settings);
        QStringList opened;
        int onboarding = 0;
        TrayMenu tray(
            rig.sources(), rig.icon, [&] { ++onboarding; }, [&](const QString &id) { opened << id; });
        QMenu *menu = tray.menu();
        tray.rebuild();

        // The whole menu, in order ("---" is a separator).
        const QStringList items = texts(menu);
        const QStringList expected{
            QStringLiteral("Dictation is off"),
            QStringLiteral("Check Setup & Permissions below"),
            QStringLiteral("---"),
            QStringLiteral("Turn On Dictation"),
            QStringLiteral("Pause for 1 hour"),
            QStringLiteral("---"),
            QStringLiteral("Raw transcript \u2014 rewriting off"),
            QStringLiteral("Rewrite mode \u2014 no target app identified"),
            QStringLiteral("Hotkey \u2014 F9"),
            QStringLiteral("Model \u2014 base.en"),
            QStringLiteral("Cleanup \u2014 None \u2014 raw transcript"),
            QStringLiteral("---"),
            QStringLiteral("Open Dashboard\u2026"),
            QStringLiteral("Setup & Permissions\u2026"),
            QStringLiteral("Check for Updates\u2026"),
            QStringLiteral("---"),
            QStringLiteral("Quit Vantelo"),
        };
        QCOMPARE(items, expected);

        // Why dictation is off is an entry the keyboard reaches, and it opens Setup.
        QAction *why = menu->actions().value(1);
        QVERIFY(why->isEnabled());
        why->trigger();
        QCOMPARE(onboarding, 1);
        QVERIFY(!menu->actions().value(0)->isEnabled());

        // The hotkey submenu checks the current key and changes it through dictation.
        QMenu *hotkeys = menuEntry(menu, QStringLiteral("Hotkey \u2014 F9"))->menu();
        QVERIFY(menuEntry(hotkeys, QStringLiteral("F9"))->isChecked());
        QVERIFY(menuEntry(hotkeys, QStringLiteral("Right Ctrl  (default)")));
        menuEntry(hotkeys, QStringLiteral("F10"))->trigger();
        QCOMPARE(rig.listening.keys, QList<Hotkey>{Hotkey::f10});

        menuEntry(menu, QStringLiteral("Open Dashboard\u2026"))->trigger();
        menuEntry(menu, QStringLiteral("Setup & Permissions\u2026"))->trigger();
        QCOMPARE(opened, QStringList{QStringLiteral("dashboard")});
        QCOMPARE(onboarding, 2);

        // "Turn On Dictation" turns listening on.
        menuEntry(menu, QStringLiteral("Turn On Dictation"))->trigger();
        QCOMPARE(rig.listening.starts, 1);

        // Pausing (for an hour) swaps the entry and hides "Turn On Dictation"; rebuilding does not
        // pile up submenus; "Resume" resumes.
        menuEntry(menu, QStringLiteral("Pause for 1 hour"))->trigger();
        QCOMPARE(rig.listening.pauses, QList<double>{3600});
        tray.rebuild();
        tray.rebuild();
        QVERIFY(texts(menu).contains(QStringLiteral("Resume")));
        QVERIFY(!texts(menu).contains(QStringLiteral("Turn On Dictation")));
        QCOMPARE(texts(menu).value(1), QStringLiteral("Hotkey ignored while paused"));
        const auto submenus = menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(submenus.size() <= 4);
        menuEntry(menu, QStringLiteral("Resume"))->trigger();
        QCOMPARE(rig.listening.resumes, 1);

        // Results waiting to be copied add the entry that opens their window.
        QVERIFY(!menuEntry(menu, QStringLiteral("Review results / Copy\u2026")));
        rig.activity.keep(QStringLiteral("a take"));
        tray.rebuild();
        QAction *review = menuEntry(menu, QStringLiteral("Review results / Copy\u2026"));
        QVERIFY(review);
        review->trigger();
        QCOMPARE(opened.last(), QStringLiteral("dictation-results"));

        // The icon follows dictation's state.
        rig.activity.setPausedUntil(QDateTime::currentDateTimeUtc().addSecs(60));
        QCOMPARE(rig.icon.state(), StatusIconState::paused);
        rig.activity.setLastError(QStringLiteral("The microphone is gone"));
        QCOMPARE(rig.icon.state(), StatusIconState::error);
    }

    // The cleanup submenu checks the effective provider (on-device counts while the stored one is
    // "none"); a paused cloud provider names itself in the title and adds its two entries right
    // after the rewrite modes, and its fix entry raises the recovery panel.
    void cleanupChecksAndAPausedProvider_data()
    {
        QTest::addColumn<Backend>("stored");
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<bool>("paused"); // Anthropic paused
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("checked");
        QTest::newRow("a cloud provider")
            << Backend::openai << false << false << QStringLiteral("Cleanup \u2014 OpenAI") << QStringLiteral("OpenAI");
        QTest::newRow("on-device, stored as none")
            << Backend::none << true << false << QStringLiteral("Cleanup \u2014 On-device (unavailable)")
            << QStringLiteral("On-device (unavailable)");
        QTest::newRow("Ollama") << Backend::ollama << false << false
                                << QStringLiteral("Cleanup \u2014 On-device \u00b7 Ollama")
                                << QStringLiteral("On-device \u00b7 Ollama");
        QTest::newRow("a paused cloud provider")
            << Backend::none << false << true << QStringLiteral("Cleanup \u2014 Paused (Anthropic)")
            << QStringLiteral("None \u2014 raw transcript");
    }
    void cleanupChecksAndAPausedProvider()
    {
        QFETCH(Backend, stored);
        QFETCH(bool, onDevice);
        QFETCH(bool, paused);
        QFETCH(QString, title);
        QFETCH(QString, checked);
        Settings settings;
        settings.storedBackend = stored;
        settings.onDeviceRewrite = onDevice;
        if (paused) {
            settings.pausedCloudBackend = Backend::anthropic;
            settings.pausedCloudReason = toRaw(RewriteFailure::invalidKey);
        }
        MenuRig rig(settings);
        TrayMenu tray(
            rig.sources(), rig.icon, [] {}, [](const QString &) {});
        tray.rebuild();
        QMenu *menu = tray.menu();

        QAction *cleanup = menuEntry(menu, title);
        QVERIFY2(cleanup && cleanup->menu(), qPrintable(title));
        QStringList expected;
        for (const QString &label :
             {QStringLiteral("On-device (unavailable)"), QStringLiteral("On-device \u00b7 Ollama"),
              QStringLiteral("Anthropic"), QStringLiteral("OpenAI"), QStringLiteral("Groq"),
              QStringLiteral("OpenRouter"), QStringLiteral("None \u2014 raw transcript")})
            expected << (label == checked ? QStringLiteral("\u2713 ") : QString()) + label;
        expected << QStringLiteral("---") << QStringLiteral("Cloud keys live in your keyring");
        QCOMPARE(marked(cleanup->menu()), expected);
        // No on-device model exists here: the entry says why and cannot be chosen, the others can.
        for (QAction *entry : cleanup->menu()->actions()) {
            if (entry->isSeparator() || !entry->isCheckable())
                continue;
            const bool onDeviceEntry = entry->text() == QStringLiteral("On-device (unavailable)");
            QCOMPARE(entry->isEnabled(), !onDeviceEntry);
            QCOMPARE(entry->toolTip().contains(QStringLiteral("Linux has no on-device language model")), onDeviceEntry);
        }

        const QString pausedText = QStringLiteral("AI cleanup paused \u2014 Anthropic");
        const QString fix = QStringLiteral("Fix AI cleanup\u2026");
        if (!paused) {
            QVERIFY(!menuEntry(menu, fix));
            QVERIFY(!texts(menu).join(QLatin1Char('\n')).contains(QStringLiteral("AI cleanup paused")));
            return;
        }
        const QStringList whole{
            QStringLiteral("Dictation is off"),
            QStringLiteral("Raw dictation \u00b7 AI cleanup paused"),
            QStringLiteral("---"),
            QStringLiteral("Turn On Dictation"),
            QStringLiteral("Pause for 1 hour"),
            QStringLiteral("---"),
            QStringLiteral("Raw transcript \u2014 rewriting off"),
            QStringLiteral("Rewrite mode \u2014 no target app identified"),
            pausedText,
            fix,
            QStringLiteral("Hotkey \u2014 Right Ctrl"),
            QStringLiteral("Model \u2014 base.en"),
            title,
            QStringLiteral("---"),
            QStringLiteral("Open Dashboard\u2026"),
            QStringLiteral("Setup & Permissions\u2026"),
            QStringLiteral("Check for Updates\u2026"),
            QStringLiteral("---"),
            QStringLiteral("Quit Vantelo"),
        };
        QCOMPARE(texts(menu), whole);
        QAction *note = menuEntry(menu, pausedText);
        QVERIFY(!note->isEnabled() && !note->isCheckable());
        QAction *fixEntry = menuEntry(menu, fix);
        QVERIFY(fixEntry->isEnabled() && !fixEntry->isCheckable());
        QCOMPARE(rig.cleanup.recoveryIssuesApplied, 0);
        fixEntry->trigger();
        QCOMPARE(rig.cleanup.recoveryIssuesApplied, 1);
        // Choosing a provider has its key checked.
        menuEntry(cleanup->menu(), QStringLiteral("OpenAI"))->trigger();
        QCOMPARE(rig.cleanup.checked, QList<Backend>{Backend::openai});
    }

    // Texts show as written: a literal "&" is doubled, so no entry has a lone mnemonic marker.
    // Choices that exclude each other are radio items with exactly one chosen.
    void textsAndChoices()
    {
        MenuRig rig;
        TrayMenu tray(
            rig.sources(), rig.icon, [] {}, [](const QString &) {});
        tray.rebuild();
        QMenu *menu = tray.menu();
        QCOMPARE(menuEntry(menu, QStringLiteral("Setup & Permissions\u2026"))->text(),
                 QStringLiteral("Setup && Permissions\u2026"));
        QCOMPARE(menu->actions().value(1)->text(), QStringLiteral("Check Setup && Permissions below"));
        for (const QAction *action : allActions(menu)) {
            const QString rest = QString(action->text()).remove(QStringLiteral("&&"));
            QVERIFY2(!rest.contains(QLatin1Char('&')), qPrintable(action->text()));
        }

        // (The rewrite modes are actions without a check state of their own.)
        for (const QString &title : {QStringLiteral("Hotkey \u2014 Right Ctrl"), QStringLiteral("Model \u2014 base.en"),
                                     QStringLiteral("Cleanup \u2014 None \u2014 raw transcript")}) {
            QAction *submenu = menuEntry(menu, title);
            QVERIFY2(submenu && submenu->menu(), qPrintable(title));
            int checked = 0;
            for (const QAction *item : submenu->menu()->actions()) {
                if (!item->isCheckable())
                    continue;
                QVERIFY2(item->actionGroup() && item->actionGroup()->isExclusive(), qPrintable(item->text()));
                checked += item->isChecked() ? 1 : 0;
            }
            QVERIFY2(checked == 1, qPrintable(title));
        }
        // The selected default model is listed and checked.
        QVERIFY(menuEntry(menuEntry(menu, QStringLiteral("Model \u2014 base.en"))->menu(),
                          QStringLiteral("base.en \u2014 148 MB"))
                    ->isChecked());
        // For people to look at: the menu and its model submenu as drawn.
        if (const QString folder = qEnvironmentVariable("VANTELO_SCREENSHOT_DIR"); !folder.isEmpty()) {
            rig.session.modelPreparation().reportProgress(rig.session.modelPreparation().generation(), 42, 100);
            menu->popup(QPoint(0, 0));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            menu->grab().save(folder + QStringLiteral("/tray-menu.png"));
            QMenu *models = menuEntry(menu, QStringLiteral("Model \u2014 base.en \u00b7 Downloading 42%"))->menu();
            models->popup(QPoint(0, 0));
            QVERIFY(QTest::qWaitForWindowExposed(models));
            models->grab().save(folder + QStringLiteral("/tray-menu-models.png"));
            models->close();
            menu->close();
        }
    }

    // Where the key is the desktop's global shortcut (Plasma on Wayland): a shortcut without a key
    // is never "Ready", the keys no shortcut can be say so, and a key set in the desktop's
    // settings is named first.
    void aDesktopShortcutsKeyIsToldAsItIs()
    {
        PlatformServices &platform = PlatformServices::live();
        const PlatformServices saved = platform;
        PushToTalkKeyNaming &naming = PushToTalkKeyNaming::shared();
        const auto restore = qScopeGuard([&] {
            platform = saved;
            naming.setDesktopKeyNote({});
        });
        platform.capabilities.session = DesktopCapabilities::Session::wayland;
        platform.capabilities.globalShortcutsPortal = true;
        platform.mechanisms = chooseDictationMechanisms(platform.capabilities);
        platform.capabilityReport = describeDictationMechanisms(platform.capabilities, platform.mechanisms);

        Settings settings;
        settings.hotkey = Hotkey::rightControl;
        MenuRig rig(settings);
        rig.activity.setListening(true);
        const QString why = QStringLiteral("Right Ctrl alone cannot be a desktop shortcut.");
        rig.activity.setHotkeyUnavailableReason(why);
        TrayMenu tray(
            rig.sources(), rig.icon, [] {}, [](const QString &) {});
        tray.rebuild();
        QMenu *menu = tray.menu();
        QCOMPARE(texts(menu).mid(0, 3),
                 (QStringList{QStringLiteral("No push-to-talk key works yet"),
                              QStringLiteral("Desktop Support below says how to set one"),
                              QStringLiteral("Desktop Support: Setup Needed")}));
        QCOMPARE(texts(menuEntry(menu, QStringLiteral("Desktop Support: Setup Needed"))->menu()).value(0), why);
        QMenu *hotkeys = menuEntry(menu, QStringLiteral("Hotkey \u2014 Right Ctrl"))->menu();
        QAction *rightControl
            = menuEntry(hotkeys, QStringLiteral("Right Ctrl  (default) \u2014 not a desktop shortcut here"));
        QVERIFY(rightControl && rightControl->isChecked() && rightControl->isEnabled());
        QVERIFY(rightControl->toolTip().contains(QStringLiteral("F5\u2013F12")));
        QVERIFY(menuEntry(hotkeys, QStringLiteral("Right Alt \u2014 not a desktop shortcut here")));
        QAction *f9 = menuEntry(hotkeys, QStringLiteral("F9"));
        QVERIFY(f9 && !f9->toolTip().contains(QStringLiteral("desktop shortcut")));
        f9->trigger();
        QCOMPARE(rig.listening.keys, QList<Hotkey>{Hotkey::f9});

        // The user gave the shortcut F12 in the desktop's settings: it works, and is said first.
        rig.activity.setHotkeyUnavailableReason({});
        const QString note
            = QStringLiteral("F12 is set for Vantelo's \"Push to talk\" in the desktop's shortcut settings.");
        naming.setDesktopKeyNote(note);
        tray.rebuild();
        QCOMPARE(texts(menu).mid(0, 1), QStringList{QStringLiteral("Ready")});
        QAction *hotkeyEntry = menuEntry(menu, QStringLiteral("Hotkey \u2014 Right Ctrl"));
        QVERIFY2(hotkeyEntry && hotkeyEntry->menu(), qPrintable(texts(menu).join(QStringLiteral(" | "))));
        hotkeys = hotkeyEntry->menu();
        QCOMPARE(texts(hotkeys).value(0), note);
        // (The rest of this desktop still needs setting up: no accessibility bus, no way to paste.)
        QAction *support = menuEntry(menu, QStringLiteral("Desktop Support: Setup Needed"));
        QVERIFY2(support && support->menu(), qPrintable(texts(menu).join(QStringLiteral(" | "))));
        QVERIFY2(texts(support->menu()).contains(note), qPrintable(texts(support->menu()).join(QStringLiteral(" | "))));
        QVERIFY(!texts(support->menu()).contains(why));
    }

    // A download shows its progress in the model line, also while the menu is open.
    void modelLineFollowsThePreparation()
    {
        MenuRig rig;
        TrayMenu tray(
            rig.sources(), rig.icon, [] {}, [](const QString &) {});
        tray.rebuild();
        ModelPreparationStatus &status = rig.session.modelPreparation();
        status.reportProgress(status.generation(), 42, 100);
        QVERIFY(menuEntry(tray.menu(), QStringLiteral("Model \u2014 base.en \u00b7 Downloading 42%")));
    }

    // A model that cannot be fetched says so in the model line, with the reason and a retry in
    // its submenu: whether the menu's own choice failed or the warm-up did.
    void modelLineShowsAFailedDownload()
    {
        qputenv("VANTELO_MODEL_BASE_URL", "file:///nonexistent/models/");
        MenuRig rig(Settings{},
                    std::make_shared<SpeechModelDownloader>(SpeechModelDownloader::defaultModelsFolder(),
                                                            SpeechModelCatalog::standard()));
        TrayMenu tray(
            rig.sources(), rig.icon, [] {}, [](const QString &) {});
        tray.rebuild();

        // The warm-up found the selected model missing.
        rig.activity.setLastError(SpeechModelProblem::statusLine(
            QStringLiteral("base.en"),
            std::make_exception_ptr(SpeechEngineError(
                SpeechEngineError::Kind::network,
                QStringLiteral(
                    "The speech model \"base.en\" could not be downloaded: Host huggingface.co not found")))));
        QVERIFY(rig.activity.lastError().value_or(QString()).startsWith(QStringLiteral("Speech model")));
        QAction *line = menuEntry(tray.menu(), QStringLiteral("Model \u2014 base.en \u00b7 Download failed"));
        QVERIFY2(line, qPrintable(texts(tray.menu()).join(QLatin1Char('|')))); // also in the open menu
        tray.rebuild();
        line = menuEntry(tray.menu(), QStringLiteral("Model \u2014 base.en \u00b7 Download failed"));
        QVERIFY(line);
        QStringList submenu = texts(line->menu());
        QCOMPARE(submenu.mid(submenu.size() - 2), (QStringList{QStringLiteral("---"), QStringLiteral("Try again")}));

        // Choosing a model in the menu: its own status and why, live in the open menu.
        menuEntry(line->menu(), QStringLiteral("tiny \u2014 78 MB"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.modelPreparation().message() == QStringLiteral("Download failed"), 10000);
        tray.rebuild();
        line = menuEntry(tray.menu(), QStringLiteral("Model \u2014 tiny \u00b7 Download failed"));
        QVERIFY2(line, qPrintable(texts(tray.menu()).join(QLatin1Char('|'))));
        submenu = texts(line->menu());
        QVERIFY2(submenu.contains(QStringLiteral("Download failed")) && submenu.last() == QStringLiteral("Try again"),
                 qPrintable(submenu.join(QLatin1Char('|'))));
        QVERIFY2(submenu.join(QLatin1Char('|')).contains(QStringLiteral("nonexistent")),
                 qPrintable(submenu.join(QLatin1Char('|'))));
        qunsetenv("VANTELO_MODEL_BASE_URL");
    }

    // Windows carry the app's own icon, also from a build that is not installed.
    void theAppHasItsOwnIcon()
    {
        const QIcon icon = AppIcon::icon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(64, 64).toImage();
        QVERIFY(!image.isNull());
        // The warm face of the glyph, not a generic theme icon.
        const QColor face = image.pixelColor(8, 20);
        QVERIFY2(face.red() > 150 && face.blue() < 120, qPrintable(face.name()));
    }

    // The shortcuts the menu shows work while it is open (it has the keyboard then).
    void shownShortcutsWorkWhileOpen()
    {
        MenuRig rig;
        QStringList opened;
        TrayMenu tray(
            rig.sources(), rig.icon, [] {}, [&](const QString &id) { opened << id; });
        QMenu *menu = tray.menu();
        menu->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(menuEntry(menu, QStringLiteral("Open Dashboard\u2026"))->shortcut()
                == QKeySequence(QStringLiteral("Ctrl+D")));
        QTest::keyClick(menu, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(opened, QStringList{QStringLiteral("dashboard")});
        QVERIFY(!menu->isVisible());
    }
};

QTEST_MAIN(TestTrayMenu)
#include "widget_test_tray_menu.moc"
