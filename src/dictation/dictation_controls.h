#pragma once

#include "dictation/status_icon_state.h"
#include "settings/rewrite_mode.h"
#include "settings/settings.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

// What the tray menu shows of dictation and the everyday actions it offers: turning listening on,
// pausing, the push-to-talk key, the cleanup provider, the per-app rewrite mode and the fix of a
// paused cleanup. The dictation controller is the one in the program.
class DictationControls : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::optional<QString> lastError() const = 0;
    virtual std::optional<QDateTime> pausedUntil() const = 0;
    virtual bool isListening() const = 0;
    virtual bool isRecording() const = 0;
    virtual bool isWorking() const = 0;
    virtual StatusIconState statusIconState() const = 0;
    virtual bool onDeviceRewriteAvailable() const = 0;
    // Why the desktop delivers no push-to-talk key, or empty.
    virtual QString hotkeyUnavailableReason() const = 0;

    // True when listening.
    virtual bool startListening() = 0;
    virtual void pause(double seconds) = 0;
    virtual void resume() = 0;
    virtual void hotkeyChanged(Hotkey key) = 0;
    virtual void checkCloudKey(Backend backend) = 0;
    virtual void setAppRewriteMode(RewriteMode mode, const std::optional<QString> &appId) = 0;
    virtual void applyRecoveryIssue() = 0;

signals:
    void lastErrorChanged();
    void statusIconStateChanged();
};
