#pragma once

#include "settings/settings.h"

#include <QObject>

// The program's current settings record as its editors see it: they read it, assign a changed
// copy (whoever holds the record reacts to the change), and hear of every assignment. Assigning
// never saves; whoever wants the change kept calls Settings::save right after.
class SettingsSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual const Settings &settings() const = 0;
    virtual void setSettings(const Settings &settings) = 0;

signals:
    void settingsChanged();
};
