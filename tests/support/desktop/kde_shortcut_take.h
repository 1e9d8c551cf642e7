#pragma once

#include "support/desktop/portal_test_keyboard.h"

#include <QList>
#include <QString>
#include <QtGlobal>

class AppController;
class TestWindowProcess;

// Whole takes on a real KDE Plasma session as a user makes them there: F9 is the shortcut the
// desktop's GlobalShortcuts portal holds for Vantelo, held and let go on KWin's keyboard (a
// RemoteDesktop portal session of its own, so the shortcut's Activated and Deactivated come from
// the desktop itself). For tests inside scripts/kde-session; failures are the running test's.
class KdeShortcutTake {
public:
    // Opens the keyboard; false, with `error()`, when the portal refuses.
    bool start();
    QString error() const { return m_keys.error(); }

    // KWin's keyboard, for typing into the window in front (Linux input event codes).
    PortalTestKeyboard &keys() { return m_keys; }

    // One take into `front`: the key (F9 unless `keyCode` names another, as a Linux input event
    // code) held until the take records, `samples` played into the session's microphone and the
    // key held for at least `holdMs`, then let go while the take still records and `front` is
    // still in front; waits until the release ended the recording.
    void speak(AppController &controller, const TestWindowProcess &front, const QList<float> &samples, int holdMs,
               int keyCode = 67);
    // The same into the window of process `front`.
    void speak(AppController &controller, qint64 front, const QList<float> &samples, int holdMs, int keyCode = 67);

private:
    PortalTestKeyboard m_keys;
};
