#pragma once

#include "settings/settings.h"

#include <functional>

class SettingsSource;

// How every control of the Settings pane changes one field: edit a copy of the current settings,
// assign it (the controller reacts with the old value), save. Nothing is compared,
// refused or reverted; setting a field to the value it has still assigns and saves.
namespace SettingsWrite {

// True when the settings file was written; a failed write is also reported to
// SettingsSaveStatus, and the new value stays in force for this run.
bool apply(SettingsSource &source, const std::function<void(Settings &)> &edit);

} // namespace SettingsWrite
