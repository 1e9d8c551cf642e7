/*
 * Asks each listed application, once per process, to build its accessibility tree.
 * handleActivation checks on the caller's thread whether the application in front qualifies and
 * enqueues a job; runPrewarmJob repeats the checks when its turn comes and then sends the request.
 * The object holds the shared state strongly and the jobs weakly, so a job that starts after the
 * object is gone ends without effect. A generation number, raised by setEnabled, makes the jobs
 * queued before it stale.
 */
#include "dictation/electron_accessibility_prewarmer.h"

#include "platform/platform_services.h"
#include "platform/workspace_activation.h"

#include <QThreadPool>

struct ElectronAccessibilityPrewarmer::Shared {
    // Needs no lock: it is set in the constructor, before a job can exist, and only read
    // afterwards.
    Access access;
    mutable std::mutex lock; // guards the three fields below
    bool enabled = false;
    qint64 generation = 0;
    QSet<qint32> attemptedPIDs;
};

ElectronAccessibilityPrewarmer::Access ElectronAccessibilityPrewarmer::liveAccess()
{
    const PlatformServices &services = PlatformServices::live();
    return {services.probes.frontmostApplication, services.probes.isTrusted, services.requestManualAccessibility};
}

ElectronAccessibilityPrewarmer::Enqueue ElectronAccessibilityPrewarmer::queueEnqueue()
{
    // One serial background queue for the whole process, so a slow application never blocks
    // the main thread and jobs never overlap.
    static QThreadPool *queue = [] {
        // Never deleted, so no pool destructor waits at program exit for a job that is stuck in a
        // slow application.
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        pool->setObjectName(QStringLiteral("app.vantelo.electron-accessibility"));
        return pool;
    }();
    return [](std::function<void()> job) { queue->start(std::move(job)); };
}

const QSet<QString> &ElectronAccessibilityPrewarmer::targets()
{
    // Matched exactly, including case.
    static const QSet<QString> ids{QStringLiteral("code"), QStringLiteral("com.visualstudio.code")};
    return ids;
}

ElectronAccessibilityPrewarmer::ElectronAccessibilityPrewarmer(Access access, Enqueue enqueue,
                                                               WorkspaceActivation *activations, QObject *parent)
    : QObject(parent)
    , m_enqueue(std::move(enqueue))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->access = std::move(access);
    // The application in front is asked of `access` itself, not taken from the notice.
    if (activations)
        connect(activations, &WorkspaceActivation::applicationActivated, this, [this] { handleActivation(); });
}

ElectronAccessibilityPrewarmer::~ElectronAccessibilityPrewarmer() = default;

void ElectronAccessibilityPrewarmer::setEnabled(bool enabled)
{
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->enabled = enabled;
        // Raised even when the value stays the same. Enabling twice makes the first job stale, and
        // the second call queues a new one.
        ++m_shared->generation;
    }
    // Runs after the guard is released, because handleActivation takes the same non-recursive
    // mutex and would deadlock. It covers the application already in front, for which no
    // activation follows.
    if (enabled)
        handleActivation();
}

void ElectronAccessibilityPrewarmer::handleActivation()
{
    bool enabled = false;
    qint64 generation = 0;
    {
        // Copies both values and lets go of the lock, so that the probes below run without it.
        std::lock_guard guard(m_shared->lock);
        enabled = m_shared->enabled;
        generation = m_shared->generation;
    }
    const Access &access = m_shared->access;
    if (!enabled || !access.trusted || !access.trusted())
        return;
    const auto app = access.frontmost ? access.frontmost() : std::nullopt;
    if (!app || app->processID <= 0 || !app->bundleID || !targets().contains(*app->bundleID))
        return;
    if (!m_enqueue)
        return;
    m_enqueue([weak = std::weak_ptr<Shared>(m_shared), application = *app, generation] {
        runPrewarmJob(weak, application, generation);
    });
}

void ElectronAccessibilityPrewarmer::runPrewarmJob(const std::weak_ptr<Shared> &weak,
                                                   const DestinationApplication &application, qint64 generation)
{
    const std::shared_ptr<Shared> shared = weak.lock();
    if (!shared)
        return;
    const Access &access = shared->access;
    if (!access.trusted || !access.trusted())
        return;
    const auto front = access.frontmost ? access.frontmost() : std::nullopt;
    // The front may have changed while the job waited. Nothing has been recorded yet, so the next
    // activation can try again.
    if (!front || !(*front == application))
        return;
    bool isNew = false;
    {
        // Test and insertion share one locked section with the generation check, so a setEnabled
        // takes effect either before both or after both.
        std::lock_guard guard(shared->lock);
        if (!shared->enabled || shared->generation != generation)
            return;
        isNew = !shared->attemptedPIDs.contains(application.processID);
        // Recorded before the request, whose result is not looked at, so a failed request is not
        // repeated. If process 4711 comes to the front twice, the first job asks and the second
        // finds the id and stops.
        shared->attemptedPIDs.insert(application.processID);
    }
    // Outside the lock, so a slow application does not hold up setEnabled or isEnabled on another
    // thread.
    if (isNew && access.request)
        access.request(application);
}

bool ElectronAccessibilityPrewarmer::isEnabled() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->enabled;
}

qint64 ElectronAccessibilityPrewarmer::generation() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->generation;
}

QSet<qint32> ElectronAccessibilityPrewarmer::attemptedPIDs() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->attemptedPIDs;
}
