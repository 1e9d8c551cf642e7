/*
 * Checks when an Electron application is asked to prepare its accessibility: the feature must be
 * on, permission given, and the application a listed one that is in front. An activation only
 * queues a job, and the job checks the conditions again when it runs. The tests hold the queue
 * themselves, so they can change the desktop, the setting or the prewarmer's lifetime between
 * queueing and running.
 */
#include "dictation/electron_accessibility_prewarmer.h"
#include "platform/platform_services.h"
#include "support/controller_harness.h"
#include "support/fake_workspace_activation.h"

#include <QtTest>

class TestElectronAccessibilityPrewarmer : public QObject {
    Q_OBJECT

private:
    // The lambdas given to the prewarmer hold this object's address, so a Rig must stay where it
    // was built.
    struct Rig {
        std::optional<DestinationApplication> front;
        bool trusted = true;
        QList<qint32> requests;
        QList<std::function<void()>> queue;
        // Declared last and so destroyed first, while the state its callbacks read still exists.
        std::unique_ptr<ElectronAccessibilityPrewarmer> prewarmer;

        Rig()
        {
            ElectronAccessibilityPrewarmer::Access access{
                [this] { return front; },
                [this] { return trusted; },
                [this](const DestinationApplication &app) {
                    requests << app.processID;
                    return true;
                },
            };
            // Jobs are stored instead of run, which leaves the moment of running to the test.
            prewarmer = std::make_unique<ElectronAccessibilityPrewarmer>(
                access, [this](std::function<void()> job) { queue << std::move(job); });
        }

        void bringToFront(const QString &id, qint32 pid)
        {
            front = DestinationApplication{id, pid, id};
            prewarmer->handleActivation();
        }

        void runQueue()
        {
            while (!queue.isEmpty())
                queue.takeFirst()();
        }
    };

private slots:
    // The program entry installs the desktop's activations as the live ones, and the controller
    // hands them to its prewarmer: one activation must make one check, not one per wiring.
    void theControllersPrewarmerChecksOncePerActivation()
    {
        auto activations = std::make_shared<FakeWorkspaceActivation>();
        // Set before the harness is built, so that the controller finds this fake when it is wired
        // up.
        PlatformServices::live().workspaceActivation = activations;
        Settings settings = ControllerHarness::defaultSettings();
        settings.prepareVSCodeAccessibility = true;
        {
            ControllerHarness h(settings);
            // Checks made while starting up are subtracted, leaving those caused by the
            // activation.
            const int before = h.desktop.trustChecks;
            activations->activate({});
            ControllerHarness::settle();
            QCOMPARE(h.desktop.trustChecks - before, 1);
        }
        // The live services outlast this test. The harness is gone by now, as its scope has
        // closed.
        PlatformServices::live().workspaceActivation.reset();
    }

    void disabledDoesNothing()
    {
        Rig rig;
        rig.bringToFront(QStringLiteral("code"), 10);
        QVERIFY(rig.queue.isEmpty());
    }

    void enablingPreparesTheApplicationInFront()
    {
        Rig rig;
        // Set without an activation, so the request can only come from setEnabled.
        rig.front = DestinationApplication{QStringLiteral("code"), 10, {}};
        rig.prewarmer->setEnabled(true);
        rig.runQueue();
        QCOMPARE(rig.requests, QList<qint32>{10});
    }

    void oncePerProcess()
    {
        Rig rig;
        rig.prewarmer->setEnabled(true);
        rig.bringToFront(QStringLiteral("code"), 10);
        rig.runQueue();
        rig.bringToFront(QStringLiteral("code"), 10);
        rig.runQueue();
        // The process id is what counts as already done: 10 is not asked twice, but 11 is new.
        rig.bringToFront(QStringLiteral("code"), 11); // restarted
        rig.runQueue();
        QCOMPARE(rig.requests, (QList<qint32>{10, 11}));
        // Attempts survive disabling.
        rig.prewarmer->setEnabled(false);
        rig.prewarmer->setEnabled(true);
        rig.runQueue();
        QCOMPARE(rig.requests, (QList<qint32>{10, 11}));
    }

    void switchedAwayBeforeTheJobRuns()
    {
        Rig rig;
        rig.prewarmer->setEnabled(true);
        rig.bringToFront(QStringLiteral("code"), 10);
        rig.front = DestinationApplication{QStringLiteral("firefox"), 20, {}};
        rig.runQueue();
        QVERIFY(rig.requests.isEmpty());
        // A job that finds another application in front must not record an attempt, or process 10
        // would be passed over when it comes back.
        QVERIFY(!rig.prewarmer->attemptedPIDs().contains(10));
        rig.bringToFront(QStringLiteral("code"), 10);
        rig.runQueue();
        QCOMPARE(rig.requests, QList<qint32>{10});
    }

    void turnedOffWhileQueued()
    {
        Rig rig;
        rig.prewarmer->setEnabled(true);
        rig.bringToFront(QStringLiteral("code"), 10);
        rig.prewarmer->setEnabled(false);
        rig.prewarmer->setEnabled(true); // a new generation: the old job is stale
        // The queue holds the old job and then the one from enabling again. Running the newer one
        // would make a request and hide whether the old one did.
        rig.queue.removeLast(); // drop the job queued by enabling, keep the stale one
        rig.runQueue();
        QVERIFY(rig.requests.isEmpty());
    }

    void untrustedOrUnlistedIsNeverPrepared()
    {
        Rig rig;
        rig.prewarmer->setEnabled(true);
        rig.trusted = false;
        rig.bringToFront(QStringLiteral("code"), 10);
        // Without permission no job is queued at all, so the check comes before the queue as well
        // as in it.
        QVERIFY(rig.queue.isEmpty());
        rig.trusted = true;
        rig.bringToFront(QStringLiteral("org.gnome.TextEditor"), 11);
        rig.front = DestinationApplication{std::nullopt, 12, {}};
        rig.prewarmer->handleActivation();
        QVERIFY(rig.queue.isEmpty());
    }

    void destroyedPrewarmerJobDoesNothing()
    {
        Rig rig;
        rig.prewarmer->setEnabled(true);
        rig.bringToFront(QStringLiteral("code"), 10);
        // The queue still owns the job, which therefore has to notice that its prewarmer is gone.
        rig.prewarmer.reset();
        rig.runQueue();
        QVERIFY(rig.requests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestElectronAccessibilityPrewarmer)
#include "test_electron_accessibility_prewarmer.moc"
