#pragma once

#include "platform/desktop_portal.h"
#include "platform/kde_shortcut_keys.h"
#include "platform/key_event_source.h"

#include <QDBusConnection>
#include <QDBusMessage>

// The push-to-talk key as the desktop's GlobalShortcuts portal reports it (KDE Plasma, GNOME 48
// and later, Hyprland): one shortcut, "push-to-talk", whose press the portal sends as Activated
// (repeated while held, on Plasma) and whose release as Deactivated. The desktop keeps the user's
// binding for this application, so a binding that exists already is used as it is.
//
// The shortcut goes along with the session's creation as well as through BindShortcuts: Plasma
// 5.27's portal binds only what comes with CreateSession and answers BindShortcuts with nothing.
// Plasma files the shortcut under the session's handle token, so the token is fixed: the user's
// choice of key is found again at the next start. When the portal fails, never answers, binds
// nothing or binds no key, `unavailableReason()` says so and names the route that works: a
// custom shortcut running `vantelo-dictation-step toggle`.
//
// On Plasma the key is settled with KWin's shortcut service, which the portal only fronts: the
// portal keeps a key stored once (none, for a first start with a key no shortcut can be) over any
// key asked for later, and names the preferred key as bound even when another shortcut holds it.
// So the key chosen in Vantelo is given to the service directly, at the start and whenever it
// changes, unless the user set another key for the shortcut in System Settings: that one wins,
// and `PushToTalkKeyNaming::desktopKeyNote()` says so. Main thread.
class PortalGlobalShortcutsKeySource final : public KeyEventSource {
    Q_OBJECT

public:
    static inline const QString shortcutId = QStringLiteral("push-to-talk");
    static inline const QString sessionToken = QStringLiteral("Vantelo");

    enum class State {
        idle,
        opening,
        bound, // listed with a key
        noKey, // listed, but no key is set for it
        failed, // the portal refused, did not answer, or bound nothing
    };

    // `answerTimeoutMs` bounds the questions that show no dialog, `bindTimeoutMs` the binding,
    // which may wait for the user's answer in a dialog.
    explicit PortalGlobalShortcutsKeySource(QDBusConnection bus = QDBusConnection::sessionBus(),
                                            QObject *parent = nullptr,
                                            int answerTimeoutMs = DesktopPortal::quickAnswerMs,
                                            int bindTimeoutMs = DesktopPortal::userAnswerMs);

    // Opens the portal session on the first start; key events flow once it is bound.
    bool start(Hotkey key) override;
    void stop() override;
    std::optional<bool> isKeyDown(int keyCode) const override;
    QString unavailableReason() const override { return m_reason; }

    State state() const { return m_state; }
    bool isBound() const { return m_state == State::bound || m_state == State::noKey; }
    // The trigger the desktop shows for the shortcut ("F9", "Ctrl+Alt+D"), once bound.
    QString trigger() const { return m_trigger; }

signals:
    void boundChanged();

private slots:
    void onActivated(const QDBusMessage &message);
    void onDeactivated(const QDBusMessage &message);
    void onShortcutsChanged(const QDBusMessage &message);

private:
    void openSession();
    void listShortcuts();
    void bindShortcut();
    QVariant shortcutsToBind() const;
    bool takeShortcuts(const QVariant &shortcuts, const char *answer);
    void settle();
    void settleWithDesktop();
    void setNoKey(const QString &reason);
    void fail(const QString &reason);
    void setState(State state, const QString &reason);
    bool isOurs(const QDBusMessage &message) const;

    QDBusConnection m_bus;
    int m_answerTimeoutMs;
    int m_bindTimeoutMs;
    Hotkey m_key = Hotkey::rightControl;
    QString m_session;
    State m_state = State::idle;
    bool m_listed = false;
    bool m_running = false;
    bool m_down = false;
    QString m_trigger;
    QString m_reason;
    KdeShortcutKeys m_desktopKeys;
    int m_askedKey = -1; // the key last given to KWin's shortcut service, -1 for none yet
    int m_desktopGeneration = 0;
};
