#include "cleanup/rewrite_routing.h"
#include "cleanup/rewrite_target_tracker.h"
#include "cleanup/ui/rewrite_mode_menu.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

namespace {

struct Harness {
    Settings settings;
    RewriteTargetTracker tracker{false, QStringLiteral("app.vantelo"), 4242, nullptr};
    QList<QPair<RewriteMode, QString>> calls;
    QMenu menu;
    RewriteModeMenu modeMenu{&tracker, [this] { return settings; },
                             [this](RewriteMode mode, const QString &bundleID) {
                                 calls.append({mode, bundleID});
                                 settings.appRewriteModes.insert(bundleID, mode);
                             }};

    Harness()
    {
        settings.setBackend(Backend::groq);
        modeMenu.addTo(&menu);
    }

    QStringList submenuTexts() const
    {
        QStringList texts;
        for (QAction *action : modeMenu.submenu()->actions())
            texts.append(action->text());
        return texts;
    }
    QAction *modeButton(const QString &title) const
    {
        for (QAction *action : modeMenu.submenu()->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }
};

} // namespace

class TestRewriteModeMenu : public QObject {
    Q_OBJECT

private slots:
    void modeTitles()
    {
        QCOMPARE(rewriteModeTitle(RewriteMode::automatic), QStringLiteral("Automatic"));
        QCOMPARE(rewriteModeTitle(RewriteMode::aiPrompt), QStringLiteral("AI Prompt"));
        QCOMPARE(rewriteModeTitle(RewriteMode::humanProse), QStringLiteral("Human"));
    }

    void rewritingOff()
    {
        Harness h;
        h.settings.setBackend(Backend::none);
        h.tracker.record(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 100);
        QCOMPARE(h.menu.actions().size(), 2);
        QCOMPARE(h.modeMenu.modeLine()->text(), QStringLiteral("Raw transcript — rewriting off"));
        QVERIFY(!h.modeMenu.modeLine()->isEnabled());
        QVERIFY(!h.modeMenu.submenu()->menuAction()->isEnabled());

        h.settings.setBackend(Backend::onDevice); // the on-device model counts as on
        h.modeMenu.rebuild();
        QCOMPARE(h.modeMenu.modeLine()->text(), QStringLiteral("Human"));
        QVERIFY(h.modeMenu.submenu()->menuAction()->isEnabled());
    }

    void noTarget()
    {
        Harness h;
        h.settings.rewriteMode = RewriteMode::aiPrompt;
        h.modeMenu.rebuild();
        QCOMPARE(h.modeMenu.modeLine()->text(), QStringLiteral("AI Prompt"));
        QCOMPARE(h.modeMenu.submenu()->title(), QStringLiteral("Rewrite mode — no target app identified"));
        QVERIFY(!h.modeMenu.submenu()->menuAction()->isEnabled());
        QCOMPARE(h.submenuTexts(),
                 QStringList{
                     QStringLiteral("Activate the destination app first, or choose an app explicitly in Settings.")});
    }

    void frontmostAndLastActiveTargets()
    {
        Harness h;
        h.tracker.record(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 100);
        QCOMPARE(h.modeMenu.submenu()->title(), QStringLiteral("Rewrite mode — Text Editor (org.gnome.TextEditor)"));
        QVERIFY(h.modeMenu.submenu()->menuAction()->isEnabled());
        QCOMPARE(h.submenuTexts(),
                 (QStringList{QStringLiteral("Applies only to this named app, across all its windows and "
                                             "browser tabs."),
                              QStringLiteral("Automatic"), QStringLiteral("AI Prompt"), QStringLiteral("Human")}));
        QVERIFY(!h.modeMenu.submenu()->actions().first()->isEnabled());
        for (QAction *action : h.modeMenu.submenu()->actions())
            QVERIFY(!action->isCheckable());

        h.tracker.record(QStringLiteral("app.vantelo"), QStringLiteral("Vantelo"), 4242); // our own menu in front
        QCOMPARE(h.modeMenu.submenu()->actions().first()->text(),
                 QStringLiteral("Last active app before Vantelo. Applies to all its windows and browser tabs."));
        QCOMPARE(h.modeMenu.submenu()->title(), QStringLiteral("Rewrite mode — Text Editor (org.gnome.TextEditor)"));
    }

    void choosingAModeForAnApplication()
    {
        Harness h;
        h.tracker.record(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 100);
        QCOMPARE(h.modeMenu.modeLine()->text(), QStringLiteral("Human"));
        QAction *prompt = h.modeButton(QStringLiteral("AI Prompt"));
        QVERIFY(prompt);
        // The target changes before the user clicks: the choice still goes to the app the menu was built for.
        h.tracker.record(QStringLiteral("firefox"), QStringLiteral("Firefox"), 200);
        prompt->trigger();
        QCOMPARE(h.calls.size(), 1);
        QCOMPARE(h.calls[0].first, RewriteMode::aiPrompt);
        QCOMPARE(h.calls[0].second, QStringLiteral("org.gnome.TextEditor"));
        QCOMPARE(h.settings.rewriteMode, RewriteMode::automatic); // global mode untouched

        h.tracker.record(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 100);
        emit h.menu.aboutToShow();
        QCOMPARE(h.modeMenu.modeLine()->text(), QStringLiteral("AI Prompt"));
        h.tracker.record(QStringLiteral("firefox"), QStringLiteral("Firefox"), 200);
        QCOMPARE(h.modeMenu.modeLine()->text(), QStringLiteral("Human")); // other apps keep theirs
    }

    void automaticFallsBackToTheBuiltInDefault()
    {
        Harness h;
        const QString assistant = assistantAppIds().constFirst();
        h.settings.appRewriteModes.insert(assistant, RewriteMode::humanProse);
        h.tracker.record(assistant, QStringLiteral("Assistant"), 300);
        QCOMPARE(h.modeMenu.modeLine()->text(), QStringLiteral("Human"));
        h.modeButton(QStringLiteral("Automatic"))->trigger();
        QCOMPARE(h.calls.last().first, RewriteMode::automatic);
        h.modeMenu.rebuild();
        QCOMPARE(h.modeMenu.modeLine()->text(), QStringLiteral("AI Prompt"));
    }

    void ampersandsInNamesStayLiteral()
    {
        Harness h;
        h.tracker.record(QStringLiteral("com.example.Notes"), QStringLiteral("Notes & Tasks"), 100);
        QCOMPARE(h.modeMenu.submenu()->title(), QStringLiteral("Rewrite mode — Notes && Tasks (com.example.Notes)"));
    }
};

QTEST_MAIN(TestRewriteModeMenu)
#include "widget_test_rewrite_mode_menu.moc"
