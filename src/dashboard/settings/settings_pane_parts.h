#pragma once

class AnalyticsIdentityStore;
class CleanupControl;
class Clock;
class LeaderboardAccess;
class ModelPreparationStatus;
class PushToTalkListening;
class SettingsSource;
class SpeechModelSelection;
class SpeechModelSource;
class UsageCounters;

// What the Settings pane and its cards work on: the settings record, the stores they write, the
// speech model's selection and status, and narrow access to what they ask of dictation and of the
// community service. All are borrowed and must outlive the pane.
struct SettingsPaneParts {
    SettingsSource &settings;
    PushToTalkListening &listening;
    CleanupControl &cleanup;
    LeaderboardAccess &leaderboard;
    ModelPreparationStatus &modelPreparation;
    SpeechModelSelection &modelSelection;
    SpeechModelSource &speechModels;
    UsageCounters &usageCounters;
    AnalyticsIdentityStore &analyticsIdentity;
    // The permission watch's timer.
    Clock &clock;
    bool onDeviceRewriteAvailable = false;
};
