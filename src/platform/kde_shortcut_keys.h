#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

// One shortcut as KDE Plasma's global shortcut service (org.kde.kglobalaccel, hosted by KWin)
// holds it: the key that works now, and the key the owning application asked for last (the
// service's "default", which System Settings offers to go back to). Keys are Qt key codes, 0 for
// none. Reading and writing are what System Settings → Shortcuts does over D-Bus; a desktop
// without the service answers nothing. Main thread.
class KdeShortcutKeys : public QObject {
    Q_OBJECT

public:
    struct Keys {
        int active = 0;
        int requested = 0;
    };

    KdeShortcutKeys(QDBusConnection bus, QStringList actionId, int answerTimeoutMs, QObject *parent = nullptr);

    // The shortcut's keys; absent when the service does not run, does not answer or holds no such
    // shortcut.
    void read(std::function<void(std::optional<Keys>)> done);
    // Makes `key` the key asked for and the key that works (0: none). The service refuses a key
    // another shortcut holds: the shortcut is then left with none. `done` runs once both answered.
    void write(int key, std::function<void()> done);

private:
    QDBusConnection m_bus;
    QStringList m_actionId;
    int m_answerTimeoutMs;
};
