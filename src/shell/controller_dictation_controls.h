/*
 * Adapts the controller to the DictationControls interface, so code holding only that interface
 * can read state and start operations without knowing the controller.
 */
#pragma once

#include "dictation/dictation_controls.h"

// A forward declaration is enough here, because the class holds only a reference.
class AppController;

// The program's dictation as the tray menu sees it: the controller's state and operations.
class ControllerDictationControls : public DictationControls {
    Q_OBJECT

public:
    explicit ControllerDictationControls(AppController &controller, QObject *parent = nullptr);

    std::optional<QString> lastError() const override;
    std::optional<QDateTime> pausedUntil() const override;
    bool isListening() const override;
    bool isRecording() const override;
    bool isWorking() const override;
    StatusIconState statusIconState() const override;
    bool onDeviceRewriteAvailable() const override;
    QString hotkeyUnavailableReason() const override;

    bool startListening() override;
    void pause(double seconds) override;
    void resume() override;
    void hotkeyChanged(Hotkey key) override;
    void checkCloudKey(Backend backend) override;
    void setAppRewriteMode(RewriteMode mode, const std::optional<QString> &appId) override;
    void applyRecoveryIssue() override;

private:
    // Borrowed, not owned: the controller must outlive this object, as calls go through the
    // reference.
    AppController &m_controller;
};
