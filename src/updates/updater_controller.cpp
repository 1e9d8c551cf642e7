/*
 * Drives the update feed and turns its reports into a published status. A check first resets the
 * status, then calls the feed, which answers through the probe closures: a result, possibly an
 * abort, then the end of the cycle. The daily check compares the last stored run with the latest
 * slot and re-arms a single timer. Installs and relaunches wait in Deferred pairs that are retried
 * until isBusy() is false. The feed is not owned and is used in the destructor, so it must outlive
 * this object.
 */
#include "updater_controller.h"

#include "core/app_version.h"
#include "platform/platform_services.h"
#include "platform/system_wake.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

const QString kLastSuccessfulKey = QStringLiteral("VNTLastSuccessfulUpdateCheck");
const QString kLastScheduledKey = QStringLiteral("VNTLastScheduledUpdateCheck");
// Firing a minute late puts the timer past the slot: at 15:01 Pacific time, that day's 15:00 is
// already the most recent one.
constexpr qint64 kScheduledDelaySeconds = 60;

QPointer<UpdaterController> &sharedInstance()
{
    // QPointer turns null when the instance is destroyed, so a later controller can then take its
    // place.
    static QPointer<UpdaterController> instance;
    return instance;
}

} // namespace

UpdaterController::UpdaterController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    if (!m_deps.now)
        m_deps.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!sharedInstance())
        sharedInstance() = this;
    if (!m_deps.wake)
        m_deps.wake = PlatformServices::live().systemWake;
    if (m_deps.wake)
        connect(m_deps.wake.get(), &SystemWake::didWake, this, &UpdaterController::handleWake);

    m_status.lastSuccessfulCheckAt = m_deps.defaults.date(kLastSuccessfulKey);

    m_deps.feed->setProbe(&m_probe);
    installProbeClosures();

    m_deps.feed->setAutomaticallyChecksForUpdates(m_deps.automaticUpdates);
    m_deps.feed->setAutomaticallyDownloadsUpdates(m_deps.automaticUpdates);

    m_canCheckForUpdates = m_deps.feed->canCheckForUpdates();
    connect(m_deps.feed, &UpdateFeed::canCheckForUpdatesChanged, this, [this](bool canCheck) {
        if (canCheck == m_canCheckForUpdates)
            return;
        m_canCheckForUpdates = canCheck;
        emit canCheckForUpdatesChanged();
    });

    // Kept last, since these checks rely on the probe, its closures and the automatic setting made
    // above.
    checkForUpdateInformation();
    runScheduledCheckIfDue(now());
}

UpdaterController::~UpdaterController()
{
    // The probe is a member and dies with this object, so the feed must drop its pointer.
    if (m_deps.feed)
        m_deps.feed->setProbe(nullptr);
}

UpdaterController *UpdaterController::shared()
{
    return sharedInstance();
}

QDateTime UpdaterController::now() const
{
    return m_deps.now();
}

QString UpdaterController::currentAppVersion()
{
    return AppVersion::current();
}

void UpdaterController::setStatus(const UpdateCheckStatus &status)
{
    m_status = status;
    emit statusChanged();
}

// Clearing receivedResult lets the end of the cycle tell whether this check brought a result. Call
// it before the feed, so that reports land on the reset status.
void UpdaterController::markCheckStarted()
{
    UpdateCheckStatus status = m_status;
    status.isChecking = true;
    status.receivedResult = false;
    status.result = UpdateCheckStatus::Result::unverified();
    setStatus(status);
}

void UpdaterController::installProbeClosures()
{
    // The probe lives inside this object, so the closures can never outlive it.
    m_probe.onAppcastLoaded = [this] { m_loadedFreshAppcast = true; };
    m_probe.onFound = [this](const UpdateItem &item) {
        UpdateCheckStatus status = m_status;
        // Without a freshly loaded feed, the earlier success time stays as it was and nothing is
        // stored.
        status.recordResult(UpdateCheckStatus::Result::available(item.displayVersion),
                            m_loadedFreshAppcast ? std::optional(now()) : std::nullopt);
        setStatus(status);
        if (m_loadedFreshAppcast)
            m_deps.defaults.setDate(kLastSuccessfulKey, m_status.lastSuccessfulCheckAt);
    };
    m_probe.onNotFound = [this](bool onLatest) {
        UpdateCheckStatus status = m_status;
        status.result
            = onLatest ? UpdateCheckStatus::Result::current() : UpdateCheckStatus::Result::noCompatibleUpdate();
        status.receivedResult = true;
        status.isChecking = false;
        status.lastSuccessfulCheckAt = now();
        setStatus(status);
        m_deps.defaults.setDate(kLastSuccessfulKey, m_status.lastSuccessfulCheckAt);
    };
    m_probe.onAborted = [this](bool noUpdate, bool userCanceled) {
        // A no-update abort that follows onNotFound must not replace its result with a failure.
        // The same code with no result yet does become one.
        if ((noUpdate || userCanceled) && m_status.receivedResult)
            return;
        UpdateCheckStatus status = m_status;
        status.isChecking = false;
        status.result = UpdateCheckStatus::Result::failed();
        setStatus(status);
    };
    m_probe.onFinished = [this](bool failedWithError) {
        UpdateCheckStatus status = m_status;
        // A cycle that ends without a result counts as failed even with error code 0.
        if (failedWithError || !status.receivedResult)
            status.result = UpdateCheckStatus::Result::failed();
        status.isChecking = false;
        status.receivedResult = false;
        setStatus(status);
        // Reset so that the next cycle has to load the feed itself before it can record a success
        // time.
        m_loadedFreshAppcast = false;
    };
    m_probe.onReadyToInstall = [this](const UpdateItem &, std::function<void()> installNow) {
        m_pendingInstall.action = std::move(installNow);
        retryDeferred(m_pendingInstall);
    };
    m_probe.onPostponeRelaunch = [this](std::function<void()> relaunch) {
        // False means nothing is held back; true means the closure is kept here and called once
        // isBusy() clears.
        if (!isBusy())
            return false;
        m_postponedRelaunch.action = std::move(relaunch);
        retryDeferred(m_postponedRelaunch);
        return true;
    };
}

void UpdaterController::checkForUpdates()
{
    if (!m_canCheckForUpdates)
        return;
    // During a running session the status belongs to that check, so it isn't reset, but the feed
    // still gets the request.
    if (!m_deps.feed->sessionInProgress()) {
        m_loadedFreshAppcast = false;
        markCheckStarted();
    }
    m_deps.feed->checkForUpdates();
}

void UpdaterController::checkForUpdateInformation()
{
    if (!m_deps.feed->automaticallyChecksForUpdates() || m_deps.feed->sessionInProgress())
        return;
    m_loadedFreshAppcast = false;
    markCheckStarted();
    m_deps.feed->checkForUpdateInformation();
}

void UpdaterController::setAutomaticUpdates(bool on)
{
    m_deps.feed->setAutomaticallyChecksForUpdates(on);
    m_deps.feed->setAutomaticallyDownloadsUpdates(on);
    if (on) {
        checkForUpdateInformation();
        runScheduledCheckIfDue(now());
        return;
    }
    // Turning updates off keeps the last success time. An armed timer goes on running, but its
    // timeout then only re-arms it.
    UpdateCheckStatus status = m_status;
    status.result = UpdateCheckStatus::Result::unverified();
    status.isChecking = false;
    status.receivedResult = false;
    setStatus(status);
}

void UpdaterController::runScheduledCheckIfDue(const QDateTime &at)
{
    if (!m_deps.feed->automaticallyChecksForUpdates()) {
        scheduleNextCheck(at);
        return;
    }
    const std::optional<QDateTime> lastScheduled = m_deps.defaults.date(kLastScheduledKey);
    // With a last run on Tuesday at 15:01 and now Wednesday 16:00 Pacific time, the slot is
    // Wednesday 15:00, so a check is due. A wake at 18:00 finds 16:00 stored and only re-arms.
    if (lastScheduled && *lastScheduled >= mostRecentCheckSlot(at)) {
        scheduleNextCheck(at);
        return;
    }
    if (m_deps.feed->sessionInProgress()) {
        // Nothing is stored, so the slot stays due for the next timer or wake.
        scheduleNextCheck(at);
        return;
    }
    // Stored before the outcome is known, so a failed check is not repeated for the same slot.
    m_deps.defaults.setDate(kLastScheduledKey, at);
    m_loadedFreshAppcast = false;
    markCheckStarted();
    m_deps.feed->checkForUpdatesInBackground();
    scheduleNextCheck(at);
}

void UpdaterController::scheduleNextCheck(const QDateTime &at)
{
    // One timer, re-armed: the previous arming is replaced (this may run from its own timeout).
    if (!m_scheduledCheck) {
        m_scheduledCheck = new QTimer(this);
        m_scheduledCheck->setSingleShot(true);
        m_scheduledCheck->setTimerType(Qt::VeryCoarseTimer);
        connect(m_scheduledCheck, &QTimer::timeout, this, [this] { runScheduledCheckIfDue(now()); });
    }
    m_scheduledCheck->stop();
    const QDateTime fireAt = nextCheckSlot(at).addSecs(kScheduledDelaySeconds);
    m_scheduledCheckAt = fireAt;
    // From Wednesday 16:00 to Thursday 15:01 Pacific time is 82,860,000 ms when no clock change
    // falls between.
    m_scheduledCheck->setInterval(std::chrono::milliseconds(std::max<qint64>(0, at.msecsTo(fireAt))));
    m_scheduledCheck->start();
}

void UpdaterController::handleWake()
{
    // Judges by the clock after sleep and re-arms the timer for the time that is left.
    runScheduledCheckIfDue(now());
}

void UpdaterController::retryDeferred(Deferred &pair)
{
    if (pair.retry)
        pair.retry->stop();
    if (!pair.action)
        return;
    if (!isBusy()) {
        // Moved out and cleared before the call, so the action runs once and may itself lead to a
        // new one being stored.
        auto action = std::move(pair.action);
        pair.action = nullptr;
        action();
        return;
    }
    if (!pair.retry) {
        pair.retry = new QTimer(this);
        pair.retry->setSingleShot(true);
        // Holding the pair by reference works because both pairs are members of this object, which
        // is also the connection's context.
        connect(pair.retry, &QTimer::timeout, this, [this, &pair] { retryDeferred(pair); });
    }
    pair.retry->setInterval(m_deps.retryInterval);
    pair.retry->start();
}
