#pragma once

#include "settings/settings_source.h"

// A settings record held as it is, for units tested without the dictation controller: an
// assignment stores the record and notifies, with nothing else reacting to it.
class HeldSettings : public SettingsSource {
    Q_OBJECT

public:
    explicit HeldSettings(Settings settings = {}, QObject *parent = nullptr)
        : SettingsSource(parent)
        , m_settings(std::move(settings))
    {
    }

    const Settings &settings() const override { return m_settings; }
    void setSettings(const Settings &settings) override
    {
        m_settings = settings;
        ++assignments;
        emit settingsChanged();
    }

    int assignments = 0;

private:
    Settings m_settings;
};
