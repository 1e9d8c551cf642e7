/*
 * Copies, edits, assigns and then saves the source's own record, not the local copy.
 */
#include "dashboard/settings/settings_write.h"

#include "settings/settings_source.h"

bool SettingsWrite::apply(SettingsSource &source, const std::function<void(Settings &)> &edit)
{
    Settings changed = source.settings();
    edit(changed);
    source.setSettings(changed);
    return source.settings().save();
}
