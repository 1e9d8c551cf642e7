// The glyph at the left of the pill: the morph between two shapes, its stroke and the
// decoration of the state shown.
#include "dictation/ui/hud_view.h"

#include "core/clock.h"
#include "core/ui/palette.h"
#include "dictation/hud/hud_glyph_geometry.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

QColor HUDView::accent(bool dark)
{
    return dark ? Palette::accentDark() : QColor(181, 118, 60);
}

// The colour depends only on the shape being morphed to, so it switches at the start of a morph
// instead of blending along with the points.
QColor HUDView::glyphStrokeColor(HUDShape toShape, bool dark)
{
    switch (toShape) {
    case HUDShape::coil:
    case HUDShape::tick:
        return accent(dark);
    case HUDShape::broken:
        return Palette::alertRed();
    case HUDShape::wave:
    case HUDShape::flat:
        break;
    }
    return dark ? Palette::waveDark() : Palette::waveLight();
}

// Takes one snapshot of model, appearance and clock, so the static drawing overload works from
// plain values and needs no view.
HUDView::GlyphInputs HUDView::glyphInputs() const
{
    GlyphInputs inputs;
    inputs.history = m_model.history();
    inputs.smoothed = m_model.smoothed();
    inputs.fromShape = m_model.fromShape();
    inputs.toShape = m_model.toShape();
    inputs.morphStart = m_model.morphStart();
    inputs.state = m_model.state().kind;
    inputs.dark = isDark();
    inputs.reduceMotion = reduceMotion();
    inputs.now = m_clock.now();
    return inputs;
}

void HUDView::drawGlyph(QPainter &painter, double width, double height, double t) const
{
    drawGlyph(painter, width, height, t, glyphInputs());
}

// Builds the line's points first, strokes them, then adds the state's decoration. Two times are in
// play: `t` drives the shapes and the decorations' motion, while `in.now` only measures how far
// the morph has come.
void HUDView::drawGlyph(QPainter &painter, double width, double height, double t, const GlyphInputs &in)
{
    // A missing start or current time counts as a billion seconds elapsed, which means a morph
    // long over.
    const double elapsed = in.morphStart.isValid() && in.now.isValid() ? in.morphStart.msecsTo(in.now) / 1000.0 : 1e9;
    const double p = HUDShapeGeometry::morphProgress(elapsed, in.reduceMotion);
    const HUDGlyphGeometry from = HUDShapeGeometry::points(in.fromShape, in.history, width, height, t);
    const HUDGlyphGeometry to = HUDShapeGeometry::points(in.toShape, in.history, width, height, t);

    QVector<QPointF> points;
    QVector<int> breaks;
    // Only the finished shape brings its breaks along; during a morph the list stays empty.
    if (p >= 1) {
        points = to.points;
        breaks = to.breaks;
    } else {
        // Mid-morph the line is always one continuous stroke.
        const int count = int(std::min(from.points.size(), to.points.size()));
        // The shorter of the two point lists sets the count, so neither is read past its end. At p
        // = 0.25 a point going from y 10 to y 18 is drawn at 12.
        points.reserve(count);
        for (int i = 0; i < count; ++i)
            points.append(from.points[i] + (to.points[i] - from.points[i]) * p);
    }

    // Paired with the restore at the end, so the caller's pen, brush and render hints survive. The
    // early `break` below leaves only the switch and still reaches that restore.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double midY = height / 2;
    // The tick thickens only once it is complete.
    QPen pen(glyphStrokeColor(in.toShape, in.dark), p >= 1 && in.toShape == HUDShape::tick ? 2.4 : 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setMiterLimit(10);
    if (points.size() >= 2) {
        QPainterPath path(points[0]);
        for (int i = 1; i < points.size(); ++i) {
            // A break index is the first point of a new piece, so the gap lies between points i -
            // 1 and i.
            if (breaks.contains(i))
                path.moveTo(points[i]);
            else
                path.lineTo(points[i]);
        }
        painter.strokePath(path, pen);
    }

    // Decorations wait for the finished shape, since they are placed on its points and breaks.
    if (p >= 1) {
        const QColor accentColor = accent(in.dark);
        switch (in.state) {
        case State::Kind::error:
            // Two red dots on the inner ends of the gap.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Palette::alertRed());
            for (int b : breaks) {
                // Point b - 1 ends the piece before the gap and b starts the one after it; the
                // range check skips an index with no point.
                for (int index : {b - 1, b}) {
                    if (index >= 0 && index < points.size())
                        painter.drawEllipse(QRectF(points[index].x() - 1.6, points[index].y() - 1.6, 3.2, 3.2));
                }
            }
            break;
        case State::Kind::cleaning: {
            // A highlight sweeping left to right at 150 per second.
            const double x0 = std::fmod(150 * t, width + 160) - 80;
            // The band reaches 48 to each side of x0, which runs from -80 to width + 80, so it is
            // outside the area whenever it wraps. At width 40 the cycle is 200 long and takes
            // about 1.3 seconds.
            QLinearGradient gradient(QPointF(x0 - 48, midY), QPointF(x0 + 48, midY));
            QColor clear = accentColor;
            clear.setAlphaF(0);
            gradient.setColorAt(0, clear);
            gradient.setColorAt(0.5, accentColor);
            gradient.setColorAt(1, clear);
            if (points.size() >= 2) {
                QPainterPath path(points[0]);
                for (int i = 1; i < points.size(); ++i)
                    path.lineTo(points[i]);
                QPen highlight(QBrush(gradient), 2);
                highlight.setCapStyle(Qt::RoundCap);
                highlight.setJoinStyle(Qt::MiterJoin);
                painter.strokePath(path, highlight);
            }
            break;
        }
        case State::Kind::tooShort:
            painter.setPen(Qt::NoPen);
            for (int i = 0; i < 3; ++i) {
                // The sine is scaled to 0..1, so the level stays within 0.6..1, the opacity within
                // 0.82..1 and the radius within 1.32..2.2. The 0.6 per dot offsets their pulses.
                const double level = 0.6 + 0.4 * (0.5 + 0.5 * std::sin(0.6 * i + 3 * t));
                QColor amber = Palette::warningAmber();
                amber.setAlphaF(float(0.55 + 0.45 * level));
                painter.setBrush(amber);
                const double r = 2.2 * level;
                painter.drawEllipse(QPointF(width / 2 + 9 * (i - 1), midY), r, r);
            }
            break;
        case State::Kind::recording: {
            // The loud stretches of the history light up in the accent colour.
            const double strength = std::min(5 * in.smoothed, 1.0);
            const int n = int(in.history.size());
            const int c = int(points.size());
            // An empty history would give index -1 below, and a single point would divide by zero.
            if (strength <= 0 || n == 0 || c < 2)
                break;
            QPainterPath path;
            bool previousIncluded = false;
            for (int i = 0; i < c; ++i) {
                // Stretches the history over the line: with 101 points and 21 samples, point 50
                // reads sample 10 and the last point reads sample 20.
                const int index = std::min(n - 1, int(double(i) / (c - 1) * (n - 1)));
                const bool included = in.history[index] > 0.04;
                if (included) {
                    // A loud point after a quiet one starts a new piece, so quiet stretches stay
                    // unlit. A lone loud point adds no line.
                    if (previousIncluded)
                        path.lineTo(points[i]);
                    else
                        path.moveTo(points[i]);
                }
                previousIncluded = included;
            }
            QColor color = accentColor;
            // A smoothed level of 0.1 gives half opacity; 0.2 and above give full.
            color.setAlphaF(float(strength));
            QPen highlight(color, 2);
            highlight.setCapStyle(Qt::RoundCap);
            highlight.setJoinStyle(Qt::RoundJoin);
            painter.strokePath(path, highlight);
            break;
        }
        case State::Kind::result:
        case State::Kind::hidden:
        case State::Kind::transcribing:
            break;
        }
    }
    painter.restore();
}
