#include "cleanup/rewrite_target_tracker.h"
#include "support/fake_workspace_activation.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
const qint32 ownPid = 4242;
const ActivatedApplication editor{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 100};
const ActivatedApplication browser{QStringLiteral("firefox"), QStringLiteral("Firefox"), 200};
const ActivatedApplication ownMenu{QStringLiteral("app.vantelo"), QStringLiteral("Vantelo"), ownPid};

RewriteAppTarget target(const ActivatedApplication &app, bool lastActive)
{
    return RewriteAppTarget{*app.appId, *app.name, app.processId, lastActive};
}
} // namespace

using Selection = std::optional<RewriteAppTarget>;

class TestRewriteTargetTracker : public QObject {
    Q_OBJECT

private slots:
    void recordsTheFrontmostApplicationAtStart()
    {
        FakeWorkspaceActivation workspace;
        workspace.setFrontmost(editor);
        RewriteTargetTracker tracker(true, "app.vantelo", ownPid, &workspace);
        QCOMPARE(tracker.selection(), Selection(target(editor, false)));
    }

    void sequences_data()
    {
        QTest::addColumn<QList<ActivatedApplication>>("activations");
        QTest::addColumn<Selection>("expected");
        QTest::addColumn<Selection>("lastExternal");

        QTest::newRow("editor then own menu")
            << QList{editor, ownMenu} << Selection(target(editor, true)) << Selection(target(editor, false));
        QTest::newRow("back to editor") << QList{editor, ownMenu, editor} << Selection(target(editor, false))
                                        << Selection(target(editor, false));
        QTest::newRow("own pid with another id keeps")
            << QList{browser, ActivatedApplication{QStringLiteral("something"), std::nullopt, ownPid}}
            << Selection(target(browser, true)) << Selection(target(browser, false));
        QTest::newRow("own id with another pid keeps")
            << QList{browser, ActivatedApplication{QStringLiteral("app.vantelo.own"), std::nullopt, 9}}
            << Selection(target(browser, true)) << Selection(target(browser, false));
        QTest::newRow("program id keeps")
            << QList{browser, ActivatedApplication{QStringLiteral("app.vantelo"), std::nullopt, 9}}
            << Selection(target(browser, true)) << Selection(target(browser, false));
        QTest::newRow("own menu without earlier app") << QList{ownMenu} << Selection() << Selection();
        QTest::newRow("no id clears") << QList{editor, ActivatedApplication{std::nullopt, QStringLiteral("x"), 300},
                                               ownMenu}
                                      << Selection() << Selection();
        QTest::newRow("pid 0 clears") << QList{editor, ActivatedApplication{QStringLiteral("xterm"), std::nullopt, 0}}
                                      << Selection() << Selection();
        QTest::newRow("empty id clears") << QList{editor, ActivatedApplication{QString(), std::nullopt, 5}}
                                         << Selection() << Selection();
        QTest::newRow("no application clears") << QList{editor, ActivatedApplication{}} << Selection() << Selection();
        QTest::newRow("no name shows the id")
            << QList{ActivatedApplication{QStringLiteral("org.kde.kate"), std::nullopt, 77}}
            << Selection(RewriteAppTarget{"org.kde.kate", "org.kde.kate", 77, false})
            << Selection(RewriteAppTarget{"org.kde.kate", "org.kde.kate", 77, false});
    }
    void sequences()
    {
        QFETCH(QList<ActivatedApplication>, activations);
        QFETCH(Selection, expected);
        QFETCH(Selection, lastExternal);
        FakeWorkspaceActivation workspace;
        RewriteTargetTracker tracker(true, "app.vantelo.own", ownPid, &workspace);
        QCOMPARE(tracker.selection(), Selection());
        for (const auto &app : activations)
            workspace.activate(app);
        QCOMPARE(tracker.selection(), expected);
        QCOMPARE(tracker.lastExternal(), lastExternal);
    }

    void publishesEveryActivation()
    {
        FakeWorkspaceActivation workspace;
        RewriteTargetTracker tracker(true, "app.vantelo", ownPid, &workspace);
        QSignalSpy spy(&tracker, &RewriteTargetTracker::selectionChanged);
        workspace.activate(editor);
        workspace.activate(editor);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(tracker.selection(), Selection(target(editor, false)));
    }

    void withoutObservingNeverChanges()
    {
        FakeWorkspaceActivation workspace;
        workspace.setFrontmost(editor);
        RewriteTargetTracker tracker(false, "app.vantelo", ownPid, &workspace);
        workspace.activate(browser);
        QCOMPARE(tracker.selection(), Selection());
    }

    void aDestroyedTrackerIsNotCalled()
    {
        FakeWorkspaceActivation workspace;
        {
            RewriteTargetTracker tracker(true, "app.vantelo", ownPid, &workspace);
            QCOMPARE(workspace.activationReceivers(), 1);
        }
        // Nothing is left that an activation could call into the freed tracker.
        QCOMPARE(workspace.activationReceivers(), 0);
        workspace.activate(editor);
    }
};

QTEST_GUILESS_MAIN(TestRewriteTargetTracker)
#include "test_rewrite_target_tracker.moc"
