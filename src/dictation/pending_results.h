#pragma once

#include "dictation/dictation_lifecycle.h"

#include <QObject>
#include <QUuid>

// The results of this run of the program that the user may copy again, and what may be done with
// them. The dictation controller is the one in the program.
class PendingResults : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The results, newest first, in the lifecycle that keeps them.
    virtual const DictationLifecycle &lifecycle() const = 0;
    // Copies the result again; the outcome shows in the result's notice and the status pill.
    virtual void copyPendingResult(const QUuid &id) = 0;
    virtual void dismissPendingResult(const QUuid &id) = 0;

signals:
    void lifecycleChanged();
};
