#pragma once

#include "settings/settings.h"

#include <QString>

#include <optional>

// What the cloud key checks ask of dictation: its settings, changed either as any change is (a
// new provider cancels the take under way) or so that a take under way goes on with the set-up it
// started with; whether a take is under way; and the error line. The dictation controller answers
// in the program.
class CloudKeyHost {
public:
    virtual ~CloudKeyHost() = default;

    virtual const Settings &settings() const = 0;
    // Assigns the record, then dictation reacts to the change; never saves.
    virtual void setSettings(const Settings &settings) = 0;
    // The same, but a take being recorded or worked on is left alone.
    virtual void setSettingsKeepingTake(const Settings &settings) = 0;
    // Recording or working on a take.
    virtual bool takeInProgress() const = 0;
    virtual void setLastError(const std::optional<QString> &error) = 0;
};
