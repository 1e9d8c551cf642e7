#pragma once

#include "dictation/dictation_controls.h"

class AppController;

// The program's dictation as only the tray uses it: the controller's state and operations.
class ControllerDictationControls : public DictationControls {
    Q_OBJECT

public:
    explicit ControllerDictationControls(AppController &controller, QObject *parent = nullptr);

    StatusIconState statusIconState() const override;
    bool onDeviceRewriteAvailable() const override;

    void pause(double seconds) override;
    void resume() override;
    void applyRecoveryIssue() override;

private:
    AppController &m_controller;
};
