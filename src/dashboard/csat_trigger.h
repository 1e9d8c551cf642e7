#pragma once

#include <QString>

class Clock;
class DashboardState;
class DictationActivity;
class SettingsSource;
class UsageCounters;

// When the dashboard asks a settled user how satisfied they are, and the bookkeeping of each
// showing. The card itself lives with the community views; this decides and records.
class CsatTrigger {
public:
    // What the desktop says about the focused window when the check runs.
    struct KeyWindow {
        bool applicationActive = false;
        bool exists = false;
        bool visible = false;
        QString title;
    };

    static constexpr qint64 requiredDictations = 10;
    static constexpr qint64 requiredSecondsSinceFirstUse = 259200; // 3 days
    static constexpr qint64 postponementSeconds = 86400; // 1 day after a showing
    static constexpr qint64 submissionCarryBackSeconds = 10368000; // 120 days
    static constexpr int confettiMilliseconds = 2600;
    static constexpr const char *dashboardTitle = "Vantelo";

    CsatTrigger(SettingsSource &settings, const DictationActivity &dictation, UsageCounters &counters, Clock &clock,
                DashboardState &state);

    // Shows the card when it is due; true when it did.
    bool maybeShow(const KeyWindow &keyWindow);
    // The card came on screen: postpones the next showing by a day and counts the showing, once.
    void recordImpression();
    // The card asked to close.
    void close();
    // A five-star answer: confetti for 2.6 s, none under reduced motion.
    void celebrate(bool reduceMotion);

private:
    void carrySubmissionIntoSettings();

    SettingsSource &m_settings;
    const DictationActivity &m_dictation;
    UsageCounters &m_counters;
    Clock &m_clock;
    DashboardState &m_state;
};
