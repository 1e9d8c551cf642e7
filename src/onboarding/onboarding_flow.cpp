/*
 * Holds the state of the first-run window and decides when it may move from one step to the next.
 * Button presses go through forward and back, while the try-it step moves on by itself once a take
 * is recognised and its words have been revealed. Two cancellable tasks run beside this: one polls
 * permissions until three are granted, the other reveals words one at a time. Both reach the flow
 * through a guarded pointer, because it may be destroyed while they wait. Setters emit their
 * signal only on a real change, so views can redraw on each one.
 */
#include "onboarding/onboarding_flow.h"

#include "core/clock.h"
#include "core/notification_hub.h"
#include "core/text.h"
#include "dictation/dictation_session.h"
#include "onboarding/know_me_download_step.h"
#include "settings/usage_counters.h"

#include <QPointer>

OnboardingFlow::OnboardingFlow(OnboardingAccess access, PermissionProbe *probe, QObject *parent)
    : QObject(parent)
    , m_access(access)
    , m_permissions(probe)
{
    // Created in the body, when the flow's other members are already initialised, because the step
    // receives a reference to the flow.
    m_engineStep = std::make_unique<KnowMeDownloadStep>(m_access, *this);
    // Only words arriving move the fill: the partial text cleared after a take would otherwise
    // turn every word to ink at once, ahead of the word-by-word fill.
    connect(&m_access.dictation, &DictationSession::partialTranscriptChanged, this, [this] {
        if (m_step == tryIt && m_access.dictation.partialTranscript() && !isFilling())
            followPartialTranscript();
    });
    // Every recognised take counts, also one whose text equals the one before.
    connect(&m_access.dictation, &DictationSession::lastRecognizedTextChanged, this, [this] {
        if (m_step == tryIt)
            handleRecognizedText(m_access.dictation.lastRecognizedText());
    });
}

OnboardingFlow::~OnboardingFlow()
{
    // Both tasks are cancelled here so that neither goes on polling or sleeping for a flow that is
    // gone.
    stopPermissionWatch();
    if (m_fillTask)
        m_fillTask->cancel();
}

int OnboardingFlow::grantedCount() const
{
    int count = 0;
    for (const Permission permission : allCases<Permission>())
        count += isGranted(permission) ? 1 : 0;
    return count;
}

bool OnboardingFlow::isActive(Permission permission) const
{
    if (permission == Permission::microphone)
        return true;
    // Relies on the enum values being consecutive, with the microphone first: each later row looks
    // at the value just before its own.
    return isGranted(Permission(int(permission) - 1));
}

void OnboardingFlow::setDownloadDone(bool done)
{
    if (m_downloadDone == done)
        return;
    m_downloadDone = done;
    emit downloadDoneChanged();
}

void OnboardingFlow::setDownloadFraction(double fraction)
{
    if (m_downloadFraction == fraction)
        return;
    m_downloadFraction = fraction;
    emit downloadFractionChanged();
}

OnboardingFlow::Footer OnboardingFlow::footer() const
{
    // Starts with no back button, nothing on the right and enabled set; each case changes only
    // what differs.
    Footer footer;
    switch (contentOf(m_step)) {
    case introduction:
        footer.right = FooterRight::button;
        footer.title = QStringLiteral("Let's go");
        break;
    case permissions:
        footer.back = true;
        // With two granted the title reads "2 of 3"; the third grant turns the count into the
        // Continue button.
        if (grantedCount() < 3) {
            footer.right = FooterRight::count;
            footer.title = QStringLiteral("%1 of 3").arg(grantedCount());
        } else {
            footer.right = FooterRight::button;
            footer.title = QStringLiteral("Continue");
        }
        break;
    case speechEngine:
        footer.back = true;
        if (m_downloadDone) {
            footer.right = FooterRight::button;
            footer.title = QStringLiteral("Try it");
        } else {
            footer.right = FooterRight::capsule;
            footer.title = QStringLiteral("Try it");
            footer.enabled = false;
        }
        break;
    case tryIt:
        // There is no button on the right here: the step is left through a recognised take,
        // skipTryIt or back.
        footer.back = true;
        break;
    case firstWords:
        footer.right = FooterRight::button;
        footer.title = QStringLiteral("Start using it");
        // Enabled by a non-empty recognised take or by skipping the try-it step, since both set
        // m_helloDone.
        footer.enabled = m_helloDone;
        break;
    }
    return footer;
}

void OnboardingFlow::forward()
{
    switch (contentOf(m_step)) {
    case introduction:
        setStep(permissions);
        break;
    case permissions:
        // Also "Continue anyway": a permission this desktop cannot grant never traps the user.
        setStep(speechEngine);
        break;
    case speechEngine:
        // Checked here as well as in the footer, so a call from elsewhere cannot pass an
        // unfinished download.
        if (m_downloadDone)
            setStep(tryIt);
        break;
    case tryIt:
    case firstWords:
        break;
    }
}

void OnboardingFlow::back()
{
    // The introduction has nothing before it, and the first words offer no way back.
    if (m_step >= permissions && m_step <= tryIt)
        setStep(m_step - 1);
}

void OnboardingFlow::setStep(int step, bool animated)
{
    if (m_step == step)
        return;
    m_step = step;
    emit stepChanged(animated);
}

void OnboardingFlow::introAppear(const std::function<bool()> &presentCallout)
{
    // The wave is posted once per flow, but the callout is tried again each time the introduction
    // appears.
    if (!m_helloWaved) {
        m_helloWaved = true;
        NotificationHub::instance().post(QString::fromLatin1(NotificationHub::playHelloName));
    }
    // An empty function counts as a callout that could not be shown, so the drawn bar appears.
    const bool shown = presentCallout && presentCallout();
    if (m_showMockBar != !shown) {
        m_showMockBar = !shown;
        emit showMockBarChanged();
    }
}

void OnboardingFlow::refreshPermissionStatus()
{
    QMap<Permission, bool> fresh;
    for (const Permission permission : allCases<Permission>())
        fresh.insert(permission, m_permissions.status(permission) == PermissionStatus::granted);
    // The map starts empty, so the first refresh differs from it and emits even when nothing is
    // granted.
    if (fresh == m_granted)
        return;
    m_granted = fresh;
    emit grantedChanged();
}

void OnboardingFlow::startPermissionWatch()
{
    // Refreshing first means no polling starts when everything is already granted. A held handle
    // also prevents a second watch.
    refreshPermissionStatus();
    if (m_permissionWatch || grantedCount() >= 3)
        return;
    QPointer<OnboardingFlow> self(this);
    const Permissions permissions = m_permissions;
    Clock *clock = &m_access.dictation.clock();
    m_permissionWatch = startTask(
        [self, permissions, clock](CancellationToken token) -> QCoro::Task<> {
            // Named, not temporaries of the awaited call: GCC 12 may destroy such temporaries twice.
            std::function<void(const PermissionStatusMap &)> apply = [self](const PermissionStatusMap &statuses) {
                if (self)
                    self->applyPermissionStatuses(statuses);
            };
            auto watch
                = permissions.watch(std::chrono::milliseconds(permissionPollMs), std::move(apply), *clock, token);
            co_await watch;
        },
        QStringLiteral("onboarding permission watch"), {}, this);
}

void OnboardingFlow::applyPermissionStatuses(const PermissionStatusMap &statuses)
{
    // Starts from the known values, so a permission absent from the statuses keeps its state;
    // refreshPermissionStatus rebuilds the whole map instead.
    QMap<Permission, bool> fresh = m_granted;
    for (auto it = statuses.begin(); it != statuses.end(); ++it)
        fresh.insert(it.key(), it.value() == PermissionStatus::granted);
    if (fresh != m_granted) {
        m_granted = fresh;
        emit grantedChanged();
    }
    // Reached from the watch's own callback too, in which case the task cancels itself after the
    // last grant.
    if (grantedCount() >= 3)
        stopPermissionWatch();
}

void OnboardingFlow::stopPermissionWatch()
{
    if (!m_permissionWatch)
        return;
    m_permissionWatch->cancel();
    // Dropping the handle makes isWatchingPermissions false and lets startPermissionWatch begin
    // anew.
    m_permissionWatch.reset();
}

void OnboardingFlow::allow(Permission permission)
{
    m_permissions.request(permission);
    // Shows a grant that is already in place when the request returns; a later one is noticed by
    // the running watch.
    refreshPermissionStatus();
}

Permission OnboardingFlow::helpPermission() const
{
    for (const Permission permission : allCases<Permission>()) {
        if (!isGranted(permission))
            return permission;
    }
    return Permission::microphone;
}

QString OnboardingFlow::spokenText() const
{
    // The recognised text wins over the partial one whenever it is present, even if it is empty.
    if (const auto recognized = m_access.dictation.lastRecognizedText())
        return *recognized;
    if (const auto partial = m_access.dictation.partialTranscript())
        return *partial;
    return {};
}

void OnboardingFlow::tryItAppear()
{
    // Set before listening starts, so the practice state already holds when the session begins to
    // listen.
    m_access.dictation.setPractising(true);
    m_access.dictation.startListening();
}

void OnboardingFlow::tryItDisappear()
{
    m_access.dictation.setPractising(false);
}

void OnboardingFlow::followPartialTranscript()
{
    const int words = Text::wordCount(spokenText());
    // The count only grows here: if five words are shown and the partial text is revised to four,
    // five stay revealed.
    if (m_revealedWords < words)
        setRevealedWords(words, !m_reduceMotion);
}

void OnboardingFlow::handleRecognizedText(const std::optional<QString> &text)
{
    // An empty take leaves the step unchanged, so the user can simply speak again.
    if (!text || text->isEmpty())
        return;
    setHelloDone();
    completeInkFill();
}

void OnboardingFlow::completeInkFill()
{
    // The target is fixed when the fill starts. A text without words ends here and does not
    // advance the step.
    const int words = Text::wordCount(spokenText());
    if (words == 0)
        return;
    if (m_reduceMotion) {
        setRevealedWords(words, false);
        advanceToFirstWords();
        return;
    }
    // A newer take replaces the running fill, so two tasks never raise the count together. The new
    // one continues from the words already revealed.
    if (m_fillTask)
        m_fillTask->cancel();
    QPointer<OnboardingFlow> self(this);
    Clock *clock = &m_access.dictation.clock();
    m_fillTask = startTask(
        [self, clock, words](CancellationToken token) -> QCoro::Task<> {
            // Named tasks: GCC 12 may destroy temporaries of a co_await expression twice.
            while (self && self->m_revealedWords < words && !token.isCancelled()) {
                // With 3 of 8 words revealed, five sleeps of 70 ms take 350 ms; the closing pause
                // of 420 ms brings the wait to about 770 ms.
                auto step = clock->sleep(std::chrono::milliseconds(inkStepMs), token);
                co_await step;
                // The flow may have been destroyed or the fill replaced during the sleep, so both
                // are checked before touching it.
                if (!self || token.isCancelled())
                    co_return;
                self->setRevealedWords(self->m_revealedWords + 1, false);
            }
            auto pause = clock->sleep(std::chrono::milliseconds(inkPauseMs), token);
            co_await pause;
            if (self && !token.isCancelled())
                self->advanceToFirstWords();
        },
        QStringLiteral("onboarding ink fill"), {}, this);
}

void OnboardingFlow::skipTryIt()
{
    // Without this the button on the first-words step would stay disabled for someone who skipped.
    setHelloDone();
    setStep(firstWords);
}

void OnboardingFlow::advanceToFirstWords()
{
    // A fill can end after the user has gone back or skipped; the check keeps it from pulling them
    // forward.
    if (m_step == tryIt)
        setStep(firstWords, true);
}

void OnboardingFlow::setHelloDone()
{
    if (m_helloDone)
        return;
    m_helloDone = true;
    emit helloDoneChanged();
}

void OnboardingFlow::setRevealedWords(int words, bool animated)
{
    if (m_revealedWords == words)
        return;
    m_revealedWords = words;
    emit revealedWordsChanged(animated);
}

void OnboardingFlow::finishOnboarding(const std::function<void(bool)> &applyLoginItem)
{
    // A copy is changed and handed back to the session before saving, so the running session and
    // the saved settings agree.
    Settings settings = m_access.dictation.settings();
    settings.didOnboard = true;
    m_access.dictation.setSettings(settings);
    m_access.dictation.settings().save();
    m_access.counters.increment(UsageEvent::onboardingCompleted);
    m_access.dictation.startListening();
    if (applyLoginItem)
        applyLoginItem(m_access.dictation.settings().launchAtLogin);
    // The window is asked to close before the dashboard is requested. The statement after this
    // signal uses no member of the flow.
    emit closeRequested();
    NotificationHub::instance().post(QString::fromLatin1(NotificationHub::openDashboardName));
}
