#pragma once

#include "dictation/hud/hud_model.h"

#include <QPointF>
#include <QVector>

#include <optional>

// One glyph drawn at the left of the status pill: an ordered polyline (origin top left, y down)
// and the indexes of the points that begin a new stroke. Every shape has exactly 128 points so
// that any two shapes can be morphed point by point.
struct HUDGlyphGeometry {
    QVector<QPointF> points;
    QVector<int> breaks;
};

namespace HUDShapeGeometry {
constexpr int pointCount = 128;

// The shape drawn in a W × H area at time t (seconds since 2001-01-01 UTC).
HUDGlyphGeometry points(HUDShape shape, const QVector<double> &history, double width, double height, double t);

// `count` points spread evenly by arc length along `polyline`; its ends are kept.
QVector<QPointF> resample(const QVector<QPointF> &polyline, int count);

// How far a morph has come `elapsedSeconds` after it began: a damped spring (0.22 s response,
// damping 0.85) that overshoots slightly; 1 from 0.6 s on and always with reduced motion.
double morphProgress(double elapsedSeconds, bool reduceMotion);
} // namespace HUDShapeGeometry
