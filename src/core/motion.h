#pragma once

#include <QEasingCurve>

// The shared animations, as easing curves with the duration over which they run.
// Springs are damped harmonic oscillators: `response` is the undamped period in seconds and
// `dampingFraction` the damping ratio (1 = critically damped, no overshoot).
struct MotionSpec {
    QEasingCurve curve;
    int durationMs = 0;
};

namespace Motion {
MotionSpec quickSpring(); // response 0.25 s, damping 0.9
MotionSpec settleSpring(); // response 0.3 s, damping 0.85
MotionSpec gentleSpring(); // response 0.45 s, damping 1.0
MotionSpec popCurve(); // cubic (0.34, 1.1) (0.44, 1.0), 0.28 s

// Position of a spring released from 0 towards 1 after `seconds`.
double springPosition(double response, double dampingFraction, double seconds);
// The time after which a spring stays within 0.1 % of its target.
double springSettlingTime(double response, double dampingFraction);
} // namespace Motion
