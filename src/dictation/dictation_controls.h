#pragma once

#include "dictation/status_icon_state.h"

#include <QObject>

// What only the tray asks of dictation besides what it shows (DictationActivity), the push-to-talk
// key (PushToTalkListening) and the cleanup provider (CleanupControl): the status icon's state,
// pausing and resuming, whether on-device cleanup can run, and the fix of a paused cleanup. The
// dictation controller is the one in the program.
class DictationControls : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual StatusIconState statusIconState() const = 0;
    virtual bool onDeviceRewriteAvailable() const = 0;

    virtual void pause(double seconds) = 0;
    virtual void resume() = 0;
    virtual void applyRecoveryIssue() = 0;

signals:
    void statusIconStateChanged();
};
