#pragma once

#include "platform/key_event_source.h"

#include <QDBusConnection>
#include <QDBusMessage>

// The push-to-talk key as the desktop's GlobalShortcuts portal reports it (KDE Plasma, GNOME 48
// and later, Hyprland): one shortcut, "push-to-talk", whose press the portal sends as Activated
// and whose release as Deactivated. The desktop keeps the user's binding for this application,
// so a binding that exists already is used as it is; only a first start asks the desktop to
// bind it (which shows its dialog). Main thread.
class PortalGlobalShortcutsKeySource final : public KeyEventSource {
    Q_OBJECT

public:
    static inline const QString shortcutId = QStringLiteral("push-to-talk");

    explicit PortalGlobalShortcutsKeySource(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Opens the portal session on the first start; key events flow once it is bound.
    bool start(Hotkey key) override;
    void stop() override;
    std::optional<bool> isKeyDown(int keyCode) const override;
    QString unavailableReason() const override { return m_reason; }

    bool isBound() const { return m_bound; }
    // The trigger the desktop shows for the shortcut ("F9", "Ctrl+Alt+D"), once bound.
    QString trigger() const { return m_trigger; }

signals:
    void boundChanged();

private slots:
    void onActivated(const QDBusMessage &message);
    void onDeactivated(const QDBusMessage &message);

private:
    void openSession();
    void listShortcuts();
    void bindShortcut();
    void takeShortcuts(const QVariant &shortcuts);
    void fail(const QString &reason);

    QDBusConnection m_bus;
    Hotkey m_key = Hotkey::rightControl;
    QString m_session;
    bool m_opening = false;
    bool m_bound = false;
    bool m_running = false;
    bool m_down = false;
    QString m_trigger;
    QString m_reason;
};
