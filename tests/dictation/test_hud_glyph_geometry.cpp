/*
 * Checks the point lists that HUDShapeGeometry builds for the HUD glyphs and the curve that morphs
 * one glyph into another. Every shape yields 128 points, so two shapes can be paired point by
 * point, and a list of breaks marks where a new stroke starts. The expected coordinates are worked
 * out here from the width, height and time passed in, with y growing downwards and the middle at
 * half the height. Resampling by arc length and the morph progress are also checked on their own.
 */
#include "dictation/hud/hud_glyph_geometry.h"

#include <QtTest>

#include <cmath>

namespace {

// Absolute tolerance, because a relative comparison becomes useless for coordinates at or near 0.
bool near(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

class TestHUDGlyphGeometry : public QObject {
    Q_OBJECT

private slots:
    void everyShapeHas128Points_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("breakCount");
        QTest::newRow("wave") << int(HUDShape::wave) << 0;
        QTest::newRow("coil") << int(HUDShape::coil) << 0;
        QTest::newRow("flat") << int(HUDShape::flat) << 0;
        QTest::newRow("tick") << int(HUDShape::tick) << 0;
        QTest::newRow("broken") << int(HUDShape::broken) << 1;
    }
    void everyShapeHas128Points()
    {
        QFETCH(int, shape);
        QFETCH(int, breakCount);
        // Every shape gets the same levels and time, although some tests below pass no levels to
        // shapes that do not draw them.
        const HUDGlyphGeometry g = HUDShapeGeometry::points(HUDShape(shape), QVector<double>(150, 0.2), 100, 38, 12.5);
        QCOMPARE(g.points.size(), 128);
        QCOMPARE(g.breaks.size(), breakCount);
    }

    void flatLine()
    {
        const HUDGlyphGeometry g = HUDShapeGeometry::points(HUDShape::flat, {}, 100, 38, 0);
        for (int i = 0; i < 128; ++i) {
            QVERIFY(near(g.points[i].y(), 19));
            // 128 points leave 127 gaps, so the last point lands exactly on the right edge.
            QVERIFY2(near(g.points[i].x(), i * 100.0 / 127, 1e-9), qPrintable(QString::number(i)));
        }
    }

    void tickCornerAtItsArcLength()
    {
        const double W = 100, H = 38, midY = 19;
        const HUDGlyphGeometry g = HUDShapeGeometry::points(HUDShape::tick, {}, W, H, 0);
        // With W = 100 the tick runs from (42, 19) down to the corner at (48, 24) and up to (58,
        // 14).
        QCOMPARE(g.points.first(), QPointF(W / 2 - 8, midY));
        QVERIFY(near(g.points.last().x(), W / 2 + 8) && near(g.points.last().y(), midY - 5));
        // The corner lies at arc length √61 of √61 + √200: between the points around that fraction.
        const double fraction = std::sqrt(61.0) / (std::sqrt(61.0) + std::sqrt(200.0));
        // The legs measure about 7.81 and 14.14, which puts the corner at 0.356 of the length.
        // Times 127 that is 45.2, so points 45 and 46 lie on either side of it.
        const int before = int(std::floor(fraction * 127));
        // Strictly above the corner's height on both sides: no point falls on the corner itself,
        // so the sampled tick is slightly blunted.
        QVERIFY(g.points[before].y() < midY + 5 && g.points[before].x() < W / 2 - 2);
        QVERIFY(g.points[before + 1].x() > W / 2 - 2 && g.points[before + 1].y() < midY + 5);
        // Every point stays on the two legs.
        for (const QPointF &p : g.points)
            QVERIFY(p.y() <= midY + 5 + 1e-9 && p.y() >= midY - 5 - 1e-9);
    }

    void brokenLineHasAGap()
    {
        const double W = 100, midY = 19;
        const HUDGlyphGeometry g = HUDShapeGeometry::points(HUDShape::broken, {}, W, 38, 0);
        // 64 is the index of the first point of the right-hand piece; no line belongs between
        // points 63 and 64.
        QCOMPARE(g.breaks, QVector<int>{64});
        QVERIFY(near(g.points[63].x(), W / 2 - 4) && near(g.points[63].y(), midY));
        // The right-hand piece sits 1 lower than the left, and the gap runs from x = 46 to x = 54.
        QVERIFY(near(g.points[64].x(), W / 2 + 4) && near(g.points[64].y(), midY + 1));
        QVERIFY(near(g.points[127].x(), W) && near(g.points[127].y(), midY + 1));
    }

    void silentWaveIsTheIdleRipple()
    {
        const double W = 200, H = 38, t = 3.25;
        const HUDGlyphGeometry g = HUDShapeGeometry::points(HUDShape::wave, QVector<double>(150, 0.0), W, H, t);
        for (int i = 0; i < 128; ++i) {
            const double x = i / 127.0 * W;
            QVERIFY(near(g.points[i].x(), x));
            // The ripple is not damped at the ends: at x = 0 the sine is that of -5.525, about
            // 0.69, so the first point lies near 19.79 instead of 19.
            QVERIFY(near(g.points[i].y(), 19 + 1.15 * std::sin(0.045 * x - 1.7 * t), 1e-9));
        }
    }

    void loudWaveIsEnvelopedWithoutRipple()
    {
        const double W = 200, H = 38;
        double largest = 0;
        // Several moments, since the waves may partly cancel at any single one.
        for (double t : {0.0, 0.37, 1.1, 2.9, 7.3}) {
            const HUDGlyphGeometry g = HUDShapeGeometry::points(HUDShape::wave, QVector<double>(150, 1.0), W, H, t);
            QVERIFY(near(g.points.first().y(), 19) && near(g.points.last().y(), 19, 1e-6)); // no ripple at the ends
            for (const QPointF &p : g.points) {
                // The limit takes the three weights at their sum, 1.23, which gives 11.4 × 1.23,
                // or about 14.0, and keeps the line inside the 19 available on each side.
                QVERIFY(std::abs(p.y() - 19) <= H * 0.3 * (0.55 + 0.26 + 0.42) + 1e-9);
                largest = std::max(largest, std::abs(p.y() - 19));
            }
        }
        QVERIFY(largest > 5); // it really moves
    }

    void waveReadsOldestLevelsOnTheLeft()
    {
        QVector<double> history(150, 0.0);
        for (int i = 75; i < 150; ++i)
            history[i] = 1.0;
        // Index 0 is the oldest level and belongs at the left edge. Point 63 lies at 63/127, about
        // 0.496 of the width, just before the levels jump to 1 at index 75 of 150.
        const HUDGlyphGeometry g = HUDShapeGeometry::points(HUDShape::wave, history, 200, 38, 0);
        for (int i = 0; i < 64; ++i) // the left half is the silent past: only the small ripple
            QVERIFY(std::abs(g.points[i].y() - 19) <= 1.15 + 1e-9);
    }

    void coilSpiralsOutward()
    {
        const double W = 100, H = 38, t = 0;
        const HUDGlyphGeometry g = HUDShapeGeometry::points(HUDShape::coil, {}, W, H, t);
        // The scale is capped: 0.028 × 38 is 1.064, so k is 1 here and the coil grows no further
        // with the height.
        const double k = std::min(0.028 * H, 1.0);
        // First point at radius 2.5 on the right of the centre (θ = 0); last at radius 0.95 × 4π + 2.5.
        QVERIFY(near(g.points.first().x(), W / 2 + k * 2.5) && near(g.points.first().y(), 19));
        const double r = 0.95 * 4 * M_PI + 2.5;
        // After two full turns the coil ends on the right again: r is about 14.44, so x is about
        // 64.44.
        QVERIFY(near(g.points.last().x(), W / 2 + k * r * std::cos(4 * M_PI), 1e-9));
    }

    void resampleDegenerateInput()
    {
        // The requested count is kept even without input, so callers can rely on the size; the
        // points then sit at the origin.
        QCOMPARE(HUDShapeGeometry::resample({}, 4), QVector<QPointF>(4, QPointF(0, 0)));
        QCOMPARE(HUDShapeGeometry::resample({QPointF(3, 4)}, 3), QVector<QPointF>(3, QPointF(3, 4)));
        // Coinciding points have a total length of 0, which must not be divided by.
        QCOMPARE(HUDShapeGeometry::resample({QPointF(2, 2), QPointF(2, 2), QPointF(2, 2)}, 5),
                 QVector<QPointF>(5, QPointF(2, 2)));
    }

    void resampleSpreadsByArcLength()
    {
        // A polyline with an uneven first segment: 10 long, then 30 long.
        const QVector<QPointF> out = HUDShapeGeometry::resample({QPointF(0, 0), QPointF(10, 0), QPointF(10, 30)}, 5);
        QCOMPARE(out.size(), 5);
        QCOMPARE(out[0], QPointF(0, 0));
        QCOMPARE(out[1], QPointF(10, 0));
        QCOMPARE(out[2], QPointF(10, 10));
        QCOMPARE(out[4], QPointF(10, 30));
    }

    void morphProgress_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<double>("expected");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("start") << 0.0 << false << 0.0 << 0.0;
        // Times before the start are held at 0 rather than run backwards along the curve.
        QTest::newRow("before start") << -1.0 << false << 0.0 << 0.0;
        QTest::newRow("50 ms") << 0.05 << false << 0.456 << 0.001;
        QTest::newRow("100 ms") << 0.1 << false << 0.852 << 0.001;
        QTest::newRow("overshoot") << 0.25 << false << 1.00405 << 0.0001;
        // A tolerance of 0 asks for exactly 1, so a finished morph rests on its target shape
        // without a leftover offset.
        QTest::newRow("settled") << 0.6 << false << 1.0 << 0.0;
        QTest::newRow("distant past") << 1e9 << false << 1.0 << 0.0;
        // Reduced motion skips the curve: the target shape is there from the first frame.
        QTest::newRow("reduced motion") << 0.0 << true << 1.0 << 0.0;
    }
    void morphProgress()
    {
        QFETCH(double, elapsed);
        QFETCH(bool, reduceMotion);
        QFETCH(double, expected);
        QFETCH(double, tolerance);
        const double p = HUDShapeGeometry::morphProgress(elapsed, reduceMotion);
        QVERIFY2(std::abs(p - expected) <= tolerance, qPrintable(QString::number(p, 'g', 10)));
    }

    void morphFirstReachesOneAt172ms()
    {
        QVERIFY(HUDShapeGeometry::morphProgress(0.170, false) < 1);
        // The curve passes 1 between 170 and 175 ms, so code that blends shapes with it receives
        // values above 1.
        QVERIFY(HUDShapeGeometry::morphProgress(0.175, false) > 1);
        double peak = 0;
        for (double e = 0; e < 0.6; e += 0.001)
            peak = std::max(peak, HUDShapeGeometry::morphProgress(e, false));
        // The overshoot stays between 0.5 and 0.8 percent, found by sampling every millisecond.
        QVERIFY(peak > 1.005 && peak < 1.008);
    }
};

QTEST_GUILESS_MAIN(TestHUDGlyphGeometry)
#include "test_hud_glyph_geometry.moc"
