/*
 * Queues work while the gate is held and runs it on release.
 */
#include "core/startup_gate.h"

#include <QList>
#include <QPointer>

#include <utility>

namespace {

struct Held {
    // Becomes null when the context is destroyed, which makes release() skip the work.
    QPointer<QObject> context;
    std::function<void()> work;
};

bool held = false;

QList<Held> &waiting()
{
    static QList<Held> list;
    return list;
}

} // namespace

namespace StartupGate {

void hold()
{
    held = true;
}

void release()
{
    held = false;
    // The list is emptied first, so work that calls hold() and queues more cannot alter the loop's
    // list.
    const QList<Held> work = std::exchange(waiting(), {});
    for (const Held &item : work) {
        if (item.context)
            item.work();
    }
}

bool isHeld()
{
    return held;
}

void whenOpen(QObject *context, std::function<void()> work)
{
    if (!held) {
        work();
        return;
    }
    waiting().append({context, std::move(work)});
}

} // namespace StartupGate
