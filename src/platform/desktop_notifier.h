#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// One notification of ours on the desktop (org.freedesktop.Notifications), shown anew in place
// of the last one, and closed. Every call is asynchronous: the main thread never waits for the
// notification server. Main thread.
class DesktopNotifier final : public QObject {
    Q_OBJECT

public:
    // `application` names the sender, `desktopEntry` its launcher (for the desktop's icon).
    DesktopNotifier(QString application, QString desktopEntry, QDBusConnection bus = QDBusConnection::sessionBus(),
                    QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // Replaces the shown notification, or shows one. Transient: it leaves nothing in the desktop's
    // list of notifications.
    void show(const QString &summary);
    // Takes the shown notification away.
    void close();

    // The server's id of the shown notification; 0 while none is shown or its id is not known yet.
    uint shownId() const { return m_id; }

signals:
    // The server answered a `show` (test hook; carries the id, 0 when the server refused).
    void shown(uint id);

private:
    void send();

    QString m_application;
    QString m_desktopEntry;
    QDBusConnection m_bus;
    uint m_id = 0;
    bool m_pending = false; // a Notify is under way; its id is needed to replace it
    bool m_closeAfter = false;
    QString m_queued;
    bool m_hasQueued = false;
};
