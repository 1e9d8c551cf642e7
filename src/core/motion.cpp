/*
 * Turns damped springs into easing curves. springPosition gives the motion in closed form,
 * springSettlingTime samples it to find the run time, and springSpec uses that time both to scale
 * the curve and as its duration, so the spring plays in real seconds. Each spec is built once and
 * returned by value.
 */
#include "motion.h"

#include <QPointF>

#include <cmath>
#include <numbers>

double Motion::springPosition(double response, double dampingFraction, double seconds)
{
    if (seconds <= 0)
        return 0;
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = dampingFraction;
    // The formula below divides by `damped`, which is 0 at a ratio of 1; higher ratios are treated
    // as critical too.
    if (zeta >= 1.0) {
        return 1 - std::exp(-omega * seconds) * (1 + omega * seconds);
    }
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * seconds);
    return 1 - decay * (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
}

double Motion::springSettlingTime(double response, double dampingFraction)
{
    // Walk forward until the spring stays inside the band for good; springs here settle within a second.
    double lastOutside = 0;
    // No early exit: an underdamped spring can enter the band, overshoot and leave it again.
    // Settling beyond 5 s is not seen.
    for (double t = 0; t < 5.0; t += 0.001) {
        if (std::abs(1 - springPosition(response, dampingFraction, t)) > 0.001)
            lastOutside = t;
    }
    return lastOutside + 0.001;
}

namespace {

// QEasingCurve takes a plain function of progress in [0, 1]; one instantiation per spring.
template <int ResponseMs, int DampingPermille>
qreal springEasing(qreal progress)
{
    constexpr double response = ResponseMs / 1000.0;
    constexpr double damping = DampingPermille / 1000.0;
    // The scan takes about 5000 steps, so it runs once per instantiation rather than on every
    // frame.
    static const double settle = Motion::springSettlingTime(response, damping);
    // The spring is still up to 0.1 % short at its settling time; this makes the end exact.
    if (progress >= 1)
        return 1;
    return Motion::springPosition(response, damping, progress * settle);
}

template <int ResponseMs, int DampingPermille>
MotionSpec springSpec()
{
    MotionSpec motion;
    motion.curve.setCustomType(&springEasing<ResponseMs, DampingPermille>);
    // For response 0.45 s and damping 1 this gives 662 ms.
    motion.durationMs
        = int(std::lround(Motion::springSettlingTime(ResponseMs / 1000.0, DampingPermille / 1000.0) * 1000));
    return motion;
}

} // namespace

MotionSpec Motion::quickSpring()
{
    static const MotionSpec motion = springSpec<250, 900>();
    return motion;
}

MotionSpec Motion::settleSpring()
{
    static const MotionSpec motion = springSpec<300, 850>();
    return motion;
}

MotionSpec Motion::gentleSpring()
{
    static const MotionSpec motion = springSpec<450, 1000>();
    return motion;
}

MotionSpec Motion::popCurve()
{
    static const MotionSpec motion = [] {
        MotionSpec s;
        s.curve = QEasingCurve(QEasingCurve::BezierSpline);
        // The 1.1 carries the curve about 0.2 % past 1 before it ends there.
        s.curve.addCubicBezierSegment(QPointF(0.34, 1.1), QPointF(0.44, 1.0), QPointF(1.0, 1.0));
        s.durationMs = 280;
        return s;
    }();
    return motion;
}
