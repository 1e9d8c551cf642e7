#include "dashboard/controller_dashboard.h"

#include "dashboard/controller_community.h"
#include "dictation/app_controller.h"
#include "dictation/dictation_activity.h"
#include "dictation/hotkey_engine.h"

namespace {

// The controller's state and signals, passed through.
class ControllerActivity : public DictationActivity {
public:
    explicit ControllerActivity(AppController &controller)
        : DictationActivity(&controller)
        , m_controller(controller)
    {
        connect(&controller, &AppController::isListeningChanged, this, &DictationActivity::isListeningChanged);
        connect(&controller, &AppController::isRecordingChanged, this, &DictationActivity::isRecordingChanged);
        connect(&controller, &AppController::isWorkingChanged, this, &DictationActivity::isWorkingChanged);
        connect(&controller, &AppController::pausedUntilChanged, this, &DictationActivity::pausedUntilChanged);
        connect(&controller, &AppController::lastErrorChanged, this, &DictationActivity::lastErrorChanged);
        connect(&controller, &AppController::lifecycleChanged, this, &PendingResults::lifecycleChanged);
        connect(&controller.hotkey(), &HotkeyEngine::unavailableReasonChanged, this,
                &DictationActivity::hotkeyUnavailableReasonChanged);
    }

    bool isListening() const override { return m_controller.isListening(); }
    bool isRecording() const override { return m_controller.isRecording(); }
    bool isWorking() const override { return m_controller.isWorking(); }
    std::optional<QDateTime> pausedUntil() const override { return m_controller.pausedUntil(); }
    std::optional<QString> lastError() const override { return m_controller.lastError(); }
    QString hotkeyUnavailableReason() const override { return m_controller.hotkey().unavailableReason(); }
    const DictationLifecycle &lifecycle() const override { return m_controller.lifecycle(); }
    void copyPendingResult(const QUuid &id) override { m_controller.copyPendingResult(id); }
    void dismissPendingResult(const QUuid &id) override { m_controller.dismissPendingResult(id); }

private:
    AppController &m_controller;
};

} // namespace

DictationActivity &ControllerDashboard::activity(AppController &controller)
{
    // One companion per controller, made when first asked for and gone with the controller.
    if (auto *made = controller.findChild<DictationActivity *>(QString(), Qt::FindDirectChildrenOnly))
        return *made;
    return *new ControllerActivity(controller);
}

DashboardSources ControllerDashboard::sources(AppController &controller)
{
    return {controller,
            activity(controller),
            controller.clock(),
            controller.historyStore(),
            controller.usageCounters(),
            controller.dictionaryStore(),
            controller.snippetStore(),
            controller.styleStore(),
            controller.profileStore(),
            controller.analyticsIdentity(),
            ControllerCommunity::access(controller)};
}
