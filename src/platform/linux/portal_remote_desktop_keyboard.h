#pragma once

#include "platform/desktop_portal.h"
#include "platform/paste_keystroke.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>

// Ctrl+V typed through the desktop's RemoteDesktop portal (GNOME, KDE Plasma): a session with
// the keyboard only. Where the portal can keep an approval (version 2 and later) the session is
// persistent and its restore token is kept (through `save`) and offered on every later start;
// an older portal (GNOME 43) asks again after every start of the program. The questions that
// show nothing are given a few seconds; Start, where the desktop may show its approval dialog,
// the time a user needs to read and answer it. A request that fails or is not answered in time
// ends as a failure that is no refusal, so the next paste asks again. Main thread.
class PortalRemoteDesktopKeyboard final : public QObject {
    Q_OBJECT

public:
    struct TokenStore {
        std::function<QString()> load;
        std::function<void(const QString &)> save;
    };

    // How long each kind of request may wait for the portal's answer.
    struct Bounds {
        int quickMs = DesktopPortal::quickAnswerMs; // CreateSession, SelectDevices
        int approvalMs = DesktopPortal::userAnswerMs; // Start, which may wait for the user
    };

    PortalRemoteDesktopKeyboard(TokenStore tokens, QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject *parent = nullptr);
    PortalRemoteDesktopKeyboard(TokenStore tokens, QDBusConnection bus, QObject *parent, Bounds bounds);

    // Opens the session (the desktop may ask the user); `started` tells the outcome. A portal
    // that is not running yet is started by the bus.
    void start();
    bool isStarted() const { return m_started; }
    bool isStarting() const { return m_starting; }
    // The user said no to the last request.
    bool wasRefused() const { return m_refused; }
    // The portal handed out a restore token: later starts need not ask.
    bool remembersApproval() const { return m_remembers; }
    // Whether a restore token from an earlier approval is kept.
    bool hasKeptApproval() const;

    // Posts the paste shortcut; false while no session is started. The key events go out one at
    // a time, each once the portal has taken the one before: the portal may handle calls that
    // arrive together in any order, which loses the modifier or leaves a key down.
    bool paste(PasteShortcut shortcut);
    // Whether key events are still on their way to the portal.
    bool isTyping() const { return m_sending || !m_keys.isEmpty(); }

signals:
    void started(bool ok);

private slots:
    void onSessionClosed();

private:
    void selectDevices();
    void startSession();
    void finish(uint code);
    void keysym(int keysym, bool pressed);
    void sendNextKey();

    TokenStore m_tokens;
    QDBusConnection m_bus;
    Bounds m_bounds;
    QString m_session;
    bool m_starting = false;
    bool m_started = false;
    struct KeyEvent {
        int keysym;
        bool pressed;
    };
    QList<KeyEvent> m_keys;
    bool m_sending = false;
    bool m_refused = false;
    bool m_remembers = false;
};
