#pragma once

#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <functional>

// What a screen reader hears from a program: a listener on the real AT-SPI bus, in a process of
// its own (it asks the program for each event's role and name, so this one must keep answering:
// wait with the functions below, which turn the event loop). Ends the listener when destroyed.
class AtspiEventLog : public QObject {
    Q_OBJECT

public:
    struct Event {
        QString type; // "object:state-changed:showing" …
        int detail1 = 0;
        QString role; // AT-SPI's role name: "notification", "progress bar" …
        QString name;
        QString value; // the current value of an object with one, else empty
    };

    explicit AtspiEventLog(QObject *parent = nullptr);
    ~AtspiEventLog() override;

    // Listens to these event types of the program with this process id; false when the listener
    // did not start.
    bool start(qint64 pid, const QStringList &eventTypes);

    QList<Event> events() const { return m_events; }
    // What the listener could not learn of an event (its process, role or name), with the reason.
    QStringList notes() const { return m_notes; }
    void clear()
    {
        m_events.clear();
        m_notes.clear();
    }
    // What came, for a failure message: the events' types, roles and names, and the notes.
    QString describe() const;

    // Waits until an event `match` accepts has arrived (also one already in the log); `meanwhile`
    // runs every half second, e.g. to poke the program until the bridge knows of the listener.
    bool waitFor(const std::function<bool(const Event &)> &match, int timeoutMs = 10000,
                 const std::function<void()> &meanwhile = {});

    // The texts a screen reader speaks wherever the focus is: notifications that appear.
    QStringList announcements() const;
    bool waitForAnnouncement(const QString &text, int timeoutMs = 10000);

    static bool isAnnouncement(const Event &event);

private:
    void readLines();

    QProcess m_process;
    QByteArray m_partial;
    bool m_ready = false;
    QList<Event> m_events;
    QStringList m_notes;
};
