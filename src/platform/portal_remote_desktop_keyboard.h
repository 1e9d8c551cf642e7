#pragma once

#include "platform/dictation_pasteboard.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>

// Ctrl+V typed through the desktop's RemoteDesktop portal (GNOME, KDE Plasma): a session with
// the keyboard only, persistent, so that the user approves it once; the portal's restore token
// is kept (through `saveToken`) and offered on every later start. Main thread.
class PortalRemoteDesktopKeyboard final : public QObject {
    Q_OBJECT

public:
    struct TokenStore {
        std::function<QString()> load;
        std::function<void(const QString &)> save;
    };

    PortalRemoteDesktopKeyboard(TokenStore tokens, QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject *parent = nullptr);

    // Opens the session (the desktop asks the user the first time); `started` tells the outcome.
    void start();
    bool isStarted() const { return m_started; }

    // Posts the paste shortcut; false while no session is started. The key events go out one at
    // a time, each once the portal has taken the one before: the portal may handle calls that
    // arrive together in any order, which loses the modifier or leaves a key down.
    bool paste(DictationPasteboard::PasteShortcut shortcut);
    // Whether key events are still on their way to the portal.
    bool isTyping() const { return m_sending || !m_keys.isEmpty(); }

signals:
    void started(bool ok);

private:
    void selectDevices();
    void startSession();
    void finish(bool ok);
    void keysym(int keysym, bool pressed);
    void sendNextKey();

    TokenStore m_tokens;
    QDBusConnection m_bus;
    QString m_session;
    bool m_starting = false;
    bool m_started = false;
    struct KeyEvent {
        int keysym;
        bool pressed;
    };
    QList<KeyEvent> m_keys;
    bool m_sending = false;
};
