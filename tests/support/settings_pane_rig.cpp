/*
 * Wires the rig's members together, bundles them for the pane and keeps the speech model name in
 * the held settings.
 */
#include "support/settings_pane_rig.h"

#include "settings/data_folder.h"

// Members are built in declaration order, so `home` has redirected the XDG variables before
// storageDirectory() is called.
SettingsPaneRig::SettingsPaneRig(Settings initial)
    : settings(std::move(initial))
    , counters(DataFolder::storageDirectory())
    , identity(DataFolder::storageDirectory())
    , m_host(settings)
    , m_transcriber(settings.settings().whisperModel, engine, models)
    , selection(m_host, m_transcriber, preparation)
{
}

SettingsPaneRig::~SettingsPaneRig() = default;

SettingsPaneParts SettingsPaneRig::parts()
{
    return {settings, listening, cleanup,  leaderboard, preparation, selection,
            models,   counters,  identity, clock,       false};
}

QString SettingsPaneRig::ModelHost::whisperModel() const
{
    return m_settings.settings().whisperModel;
}

void SettingsPaneRig::ModelHost::storeWhisperModel(const QString &model)
{
    // Edits a copy and sets it back, then saves the record as held.
    Settings changed = m_settings.settings();
    changed.whisperModel = model;
    m_settings.setSettings(changed);
    m_settings.settings().save();
}
