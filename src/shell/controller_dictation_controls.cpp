#include "shell/controller_dictation_controls.h"

#include "dictation/app_controller.h"
#include "dictation/hotkey_engine.h"

ControllerDictationControls::ControllerDictationControls(AppController &controller, QObject *parent)
    : DictationControls(parent), m_controller(controller)
{
    connect(&m_controller, &AppController::lastErrorChanged, this, &DictationControls::lastErrorChanged);
    connect(&m_controller, &AppController::statusIconStateChanged, this, &DictationControls::statusIconStateChanged);
}

std::optional<QString> ControllerDictationControls::lastError() const
{
    return m_controller.lastError();
}

std::optional<QDateTime> ControllerDictationControls::pausedUntil() const
{
    return m_controller.pausedUntil();
}

bool ControllerDictationControls::isListening() const
{
    return m_controller.isListening();
}

bool ControllerDictationControls::isRecording() const
{
    return m_controller.isRecording();
}

bool ControllerDictationControls::isWorking() const
{
    return m_controller.isWorking();
}

StatusIconState ControllerDictationControls::statusIconState() const
{
    return m_controller.statusIconState();
}

bool ControllerDictationControls::onDeviceRewriteAvailable() const
{
    return m_controller.onDeviceRewriteAvailable();
}

QString ControllerDictationControls::hotkeyUnavailableReason() const
{
    return m_controller.hotkey().unavailableReason();
}

bool ControllerDictationControls::startListening()
{
    return m_controller.startListening();
}

void ControllerDictationControls::pause(double seconds)
{
    m_controller.pause(seconds);
}

void ControllerDictationControls::resume()
{
    m_controller.resume();
}

void ControllerDictationControls::hotkeyChanged(Hotkey key)
{
    m_controller.hotkeyChanged(key);
}

void ControllerDictationControls::checkCloudKey(Backend backend)
{
    m_controller.checkCloudKey(backend);
}

void ControllerDictationControls::setAppRewriteMode(RewriteMode mode, const std::optional<QString> &appId)
{
    m_controller.setAppRewriteMode(mode, appId);
}

void ControllerDictationControls::applyRecoveryIssue()
{
    m_controller.applyRecoveryIssue();
}
