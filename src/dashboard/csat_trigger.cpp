/*
 * Decides when the satisfaction card is due and keeps the record that spaces its showings.
 * maybeShow() runs the checks and raises a flag in DashboardState, which the card follows.
 * recordImpression() then saves the next prompt date that later calls of maybeShow() compare with
 * the clock. The settings are replaced as a whole: copied, changed, set and saved.
 */
#include "dashboard/csat_trigger.h"

#include "core/clock.h"
#include "dashboard/dashboard_state.h"
#include "dictation/dictation_activity.h"
#include "settings/settings_source.h"
#include "settings/usage_counters.h"

#include <QPointer>
#include <QTimer>
#include <QTimeZone>

CsatTrigger::CsatTrigger(SettingsSource &settings, const DictationActivity &dictation, UsageCounters &counters,
                         Clock &clock, DashboardState &state)
    : m_settings(settings)
    , m_dictation(dictation)
    , m_counters(counters)
    , m_clock(clock)
    , m_state(state)
{
}

void CsatTrigger::carrySubmissionIntoSettings()
{
    const Settings &current = m_settings.settings();
    if (current.csatSubmittedAt || m_counters.count(UsageEvent::csatSubmitted) <= 0)
        return;
    // With a next prompt on 30 June the submission is dated 120 days earlier, 2 March; with none
    // it gets the year 1. Either date is enough to stop further prompts, as maybeShow() only asks
    // whether one is set.
    Settings changed = current;
    // A submission that only the counters know of (an older release kept no date).
    changed.csatSubmittedAt = current.csatNextPromptAt
        ? current.csatNextPromptAt->addSecs(-submissionCarryBackSeconds)
        : QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); // the distant past
    m_settings.setSettings(changed);
    m_settings.settings().save();
}

bool CsatTrigger::maybeShow(const KeyWindow &keyWindow)
{
    if (m_state.showCsat())
        return false;
    if (!keyWindow.applicationActive || !keyWindow.exists || !keyWindow.visible
        || keyWindow.title != QLatin1String(dashboardTitle))
        return false;
    // Has to come before the settings are read below, so that a submission known only to the
    // counters blocks the card in this same call.
    carrySubmissionIntoSettings();

    const Settings &settings = m_settings.settings();
    const QDateTime now = m_clock.now();
    if (settings.csatSubmittedAt)
        return false;
    if (settings.csatNextPromptAt && now < *settings.csatNextPromptAt)
        return false;
    if (m_counters.count(UsageEvent::dictationCompleted) < requiredDictations)
        return false;
    // An unknown first use counts as too recent; exactly three days is enough.
    if (!settings.firstUseDate || settings.firstUseDate->secsTo(now) < requiredSecondsSinceFirstUse)
        return false;
    if (m_dictation.isRecording() || m_dictation.isWorking())
        return false;
    // Reset before the flag goes up, because setShowCsat() signals at once and a listener may
    // record the new impression straight away.
    m_state.setCsatImpressionRecorded(false);
    m_state.setShowCsat(true);
    return true;
}

void CsatTrigger::recordImpression()
{
    if (m_state.csatImpressionRecorded())
        return;
    m_state.setCsatImpressionRecorded(true);
    Settings changed = m_settings.settings();
    changed.csatNextPromptAt = m_clock.now().addSecs(postponementSeconds);
    m_settings.setSettings(changed);
    m_settings.settings().save();
    m_counters.increment(UsageEvent::csatPromptShown);
    m_counters.increment(UsageEvent::csatShown);
}

void CsatTrigger::close()
{
    m_state.setShowCsat(false);
}

void CsatTrigger::celebrate(bool reduceMotion)
{
    if (reduceMotion)
        return;
    m_state.setConfettiStartedAt(m_clock.now());
    // Every celebration clears on its own schedule; the first clearing ends the burst.
    QTimer::singleShot(confettiMilliseconds, &m_state, [state = QPointer<DashboardState>(&m_state)] {
        if (state)
            state->setConfettiStartedAt(std::nullopt);
    });
}
