#pragma once

#include "community/analytics_identity_store.h"
#include "dashboard/settings/settings_pane_parts.h"
#include "settings/usage_counters.h"
#include "speech/model_preparation_status.h"
#include "speech/speech_model_host.h"
#include "speech/speech_model_selection.h"
#include "speech/transcriber.h"
#include "support/fake_cleanup_control.h"
#include "support/fake_clock.h"
#include "support/fake_leaderboard_access.h"
#include "support/fake_push_to_talk_listening.h"
#include "support/gated_speech_engine.h"
#include "support/held_settings.h"
#include "support/scripted_model_source.h"
#include "support/temporary_home.h"

#include <memory>

// What the Settings pane works on, without the dictation controller: a temporary data folder
// with the real settings file, counters and anonymous identity, the settings record held
// plainly, a speech model selection over a scripted engine, and doubles of the dictation and
// community access. For tests of the pane itself; how the controller reacts is tested with it.
class SettingsPaneRig {
public:
    explicit SettingsPaneRig(Settings initial = {});
    ~SettingsPaneRig();

    QString dataFolder() const { return home.dataFolder(); }
    SettingsPaneParts parts();

    TemporaryHome home;
    FakeClock clock;
    HeldSettings settings;
    UsageCounters counters;
    AnalyticsIdentityStore identity;
    FakeCleanupControl cleanup;
    FakePushToTalkListening listening;
    FakeLeaderboardAccess leaderboard;
    GatedSpeechEngine engine;
    ScriptedModelSource models;
    ModelPreparationStatus preparation;

private:
    // The settings' `whisperModel`, kept and saved as the controller keeps it.
    class ModelHost : public SpeechModelHost {
    public:
        explicit ModelHost(HeldSettings &settings)
            : m_settings(settings)
        {
        }
        QString whisperModel() const override;
        void storeWhisperModel(const QString &model) override;
        qint64 modelSelectionGeneration() const override { return m_generation; }
        void setModelSelectionGeneration(qint64 generation) override { m_generation = generation; }
        bool isMeetingBusy() const override { return false; }
        void cancelTake() override {}
        void clearLastError() override {}

    private:
        HeldSettings &m_settings;
        qint64 m_generation = 0;
    };

    ModelHost m_host;
    Transcriber m_transcriber;

public:
    SpeechModelSelection selection;
};
