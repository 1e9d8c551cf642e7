#pragma once

#include <QtGlobal>

// The controller's counter for invalidating cloud work in flight: a key check or a take's
// cleanup copies `epoch` when it starts and may change the cloud setup only while the gate
// still holds that value.
struct CloudRewriteGate {
    qint64 epoch = 0;

    bool operator==(const CloudRewriteGate &) const = default;
};
