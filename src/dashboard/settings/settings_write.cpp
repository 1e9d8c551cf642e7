#include "dashboard/settings/settings_write.h"

#include "dictation/app_controller.h"

bool SettingsWrite::apply(AppController &controller, const std::function<void(Settings &)> &edit)
{
    Settings changed = controller.settings();
    edit(changed);
    controller.setSettings(changed);
    return controller.settings().save();
}
