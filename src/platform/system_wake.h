#pragma once

#include <QObject>

// Tells when the computer has woken from sleep. Signals arrive on the main thread.
class SystemWake : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void didWake();
};
