#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// What a screen reader finds in a running program, asked over the real AT-SPI bus. The calls
// block; run them on a thread of their own when the program asked is this process, so that its
// main thread keeps answering.
namespace AtspiTestReader {

struct Found {
    bool present = false;
    QString role; // AT-SPI's role name, "check box", "combo box" …
    QStringList actions; // the names of its actions
    bool checked = false;
    QString text; // its text, where it has one (a menu: its shown entry)
    QString selectedEntry; // the name of the first selected item among its children's children (a menu's list)
};

// The first object of the application with process `pid` whose name is `name` (and, when given,
// whose role is `role`).
Found find(pid_t pid, const QString &name, const QString &role = {});

// Does the action called `action` of that object; false when there is no such object or action.
bool doAction(pid_t pid, const QString &name, const QString &role, const QString &action);

// The other processes whose top-level windows say they are active, as a screen reader sees
// them (this process is left out: asking itself would wait for its own main thread).
QList<pid_t> activeWindowProcesses();

// Whether each of these samples of activeWindowProcesses() found only `pid`'s window active (and
// there was a sample at all).
bool onlyActive(const QList<QList<pid_t>> &samples, pid_t pid);
// The samples as "[pid pid][pid]…", for a failure message.
QString describe(const QList<QList<pid_t>> &samples);

} // namespace AtspiTestReader
