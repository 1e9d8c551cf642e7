/*
 * Computes the pill's glyph for one moment from the shape, the level history, the area and the
 * time, keeping nothing between calls. HUDShapeGeometry::points() picks the shape: wave and coil
 * are sampled straight from formulas in which time moves the phase, while flat, tick and broken
 * are straight strokes that resample() fills with evenly spaced points. morphProgress() stands
 * apart and tells how far the blend from one glyph to the next has come.
 */
#include "dictation/hud/hud_glyph_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

QVector<QPointF> segment(QPointF from, QPointF to, int count)
{
    return HUDShapeGeometry::resample({from, to}, count);
}

HUDGlyphGeometry wave(const QVector<double> &history, double width, double midY, double height, double t)
{
    HUDGlyphGeometry geometry;
    geometry.points.reserve(HUDShapeGeometry::pointCount);
    // An empty history counts as a single silent sample, so only the ripple is drawn.
    const int n = std::max<int>(1, int(history.size()));
    for (int i = 0; i < HUDShapeGeometry::pointCount; ++i) {
        const double u = double(i) / (HUDShapeGeometry::pointCount - 1);
        // Maps the 128 points onto the samples by truncation, oldest at the left. With 150
        // samples, point 64 has u = 64/127 and reads sample 75; point 127 reads the last, 149.
        const int index = std::min(n - 1, int(u * (n - 1)));
        const double level = history.isEmpty() ? 0.0 : history[index];
        const double x = u * width;
        // Silence still shows a faint moving ripple, so the pill never looks frozen.
        const double idle = level < 0.03 ? 1.15 * std::max(0.0, 1 - 3 * level) * std::sin(0.045 * x - 1.7 * t) : 0.0;
        // Two of the waves run left and one runs right, so the pattern does not simply slide. The
        // amplitudes sum to 1.23, which keeps the swing within 0.37 of the height for levels up to
        // 1.
        const double carrier = 0.55 * std::sin(0.052 * x + 6.6 * t) + 0.26 * std::sin(0.117 * x - 9.4 * t)
            + 0.42 * std::sin(0.026 * x + 3.2 * t);
        // Pins the speech swing to the middle line at both ends. The inner max matters because a
        // sine rounded below zero would give NaN under the fractional exponent.
        const double envelope = std::pow(std::max(0.0, std::sin(pi * u)), 0.85);
        geometry.points.append(QPointF(x, midY + idle + carrier * (level * height * 0.3) * envelope));
    }
    return geometry;
}

HUDGlyphGeometry coil(double width, double midY, double height, double t)
{
    HUDGlyphGeometry geometry;
    geometry.points.reserve(HUDShapeGeometry::pointCount);
    // The coil shrinks with areas lower than about 36 and stays at full size above that.
    const double k = std::min(0.028 * height, 1.0);
    for (int i = 0; i < HUDShapeGeometry::pointCount; ++i) {
        // Two full turns, the radius growing from 2.5 to about 14.4 before scaling. Time only adds
        // to the angle, so the coil spins rigidly, once in about 0.9 s.
        const double a = double(i) / (HUDShapeGeometry::pointCount - 1) * 4 * pi;
        const double r = 0.95 * a + 2.5;
        const double theta = 6.9 * t + a;
        geometry.points.append(QPointF(width / 2 + k * r * std::cos(theta), midY + 0.92 * k * r * std::sin(theta)));
    }
    return geometry;
}

} // namespace

QVector<QPointF> HUDShapeGeometry::resample(const QVector<QPointF> &p, int count)
{
    const int m = int(p.size());
    if (m < 2)
        return QVector<QPointF>(count, m == 0 ? QPointF(0, 0) : p[0]);
    // lengths[j] is the distance along the polyline from its start to point j.
    QVector<double> lengths(m, 0.0);
    for (int j = 1; j < m; ++j)
        lengths[j] = lengths[j - 1] + std::hypot(p[j].x() - p[j - 1].x(), p[j].y() - p[j - 1].y());
    const double total = lengths[m - 1];
    // Points that all coincide leave no length to divide; written this way, the test catches NaN
    // too.
    if (!(total > 0))
        return QVector<QPointF>(count, p[0]);

    QVector<QPointF> out;
    out.reserve(count);
    int j = 1;
    for (int k = 0; k < count; ++k) {
        const double d = count > 1 ? double(k) / (count - 1) * total : 0.0;
        // The distances only grow, so j never has to go back. Stopping at the last segment keeps a
        // rounded-up final distance inside the array. For the tick, the corner lies at 7.81 of
        // 21.95, so points 0 to 45 fall on the short stroke and the rest on the long one.
        while (j < m - 1 && d > lengths[j])
            ++j;
        const double seg = lengths[j] - lengths[j - 1];
        const double f = seg > 0 ? (d - lengths[j - 1]) / seg : 0.0;
        out.append(p[j - 1] + f * (p[j] - p[j - 1]));
    }
    return out;
}

HUDGlyphGeometry HUDShapeGeometry::points(HUDShape shape, const QVector<double> &history, double width, double height,
                                          double t)
{
    const double midY = height / 2;
    switch (shape) {
    case HUDShape::wave:
        return wave(history, width, midY, height, t);
    case HUDShape::coil:
        return coil(width, midY, height, t);
    case HUDShape::flat:
        return {segment(QPointF(0, midY), QPointF(width, midY), pointCount), {}};
    case HUDShape::tick:
        return {
            resample({QPointF(width / 2 - 8, midY), QPointF(width / 2 - 2, midY + 5), QPointF(width / 2 + 8, midY - 5)},
                     pointCount),
            {}};
    case HUDShape::broken: {
        // Each stroke gets 64 points, so index 64 begins the second one, across a gap 8 wide and 1
        // lower.
        const int half = pointCount / 2;
        QVector<QPointF> points = segment(QPointF(0, midY), QPointF(width / 2 - 4, midY), half);
        points += segment(QPointF(width / 2 + 4, midY + 1), QPointF(width, midY + 1), half);
        return {points, {half}};
    }
    }
    return {};
}

double HUDShapeGeometry::morphProgress(double e, bool reduceMotion)
{
    if (reduceMotion)
        return 1;
    if (e <= 0)
        return 0;
    if (e >= 0.6)
        return 1;
    // Step response of an underdamped spring: 2π/0.22 × 0.85 gives the decay 24.28, 2π/0.22 × √(1
    // − 0.85²) the frequency 15.04, and their ratio the sine's factor 1.61. By 0.6 s the remainder
    // is below a millionth, so the cut to 1 above does not show.
    const double p = 1
        - (std::cos(15.044878377603593 * e) + 1.613568592779248 * std::sin(15.044878377603593 * e))
            * std::exp(-24.275943232284767 * e);
    return std::clamp(p, 0.0, 1.08);
}
