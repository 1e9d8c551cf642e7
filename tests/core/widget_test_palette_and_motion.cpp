#include "core/format_grouped_integer.h"
#include "core/motion.h"
#include "core/ui/palette.h"

#include <QLocale>
#include <QtTest>

class TestPaletteAndMotion : public QObject {
    Q_OBJECT

private slots:
    void colours_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<double>("opacity");
        QTest::newRow("accentDark") << Palette::accentDark() << 232 << 151 << 78 << 1.0;
        QTest::newRow("accentLight deepened to read on light fills")
            << Palette::accentLight() << 160 << 91 << 28 << 1.0;
        QTest::newRow("waveDark") << Palette::waveDark() << 214 << 208 << 194 << 0.5;
        QTest::newRow("waveLight keeps 0.45") << Palette::waveLight() << 58 << 52 << 40 << 0.45;
        QTest::newRow("cardFillLight is white") << Palette::cardFillLight() << 255 << 255 << 255 << 1.0;
        QTest::newRow("contentBackgroundLight off-white")
            << Palette::contentBackgroundLight() << 252 << 251 << 248 << 1.0;
        QTest::newRow("hud ink equals ink") << Palette::hudInkDark() << 234 << 230 << 221 << 1.0;
        QTest::newRow("alertRed") << Palette::alertRed() << 224 << 82 << 58 << 1.0;
        QTest::newRow("destructiveRed") << Palette::destructiveRed() << 199 << 64 << 44 << 1.0;
        QTest::newRow("destructiveRed on dark") << Palette::destructiveRedOnDark() << 216 << 98 << 80 << 1.0;
    }
    void colours()
    {
        QFETCH(QColor, color);
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(double, opacity);
        QCOMPARE(color.red(), r);
        QCOMPARE(color.green(), g);
        QCOMPARE(color.blue(), b);
        QVERIFY(std::abs(color.alphaF() - opacity) < 0.002);
    }

    void springsSettleOnTheirTarget()
    {
        for (const MotionSpec &motion : {Motion::quickSpring(), Motion::settleSpring(), Motion::gentleSpring()}) {
            QVERIFY(motion.durationMs > 100 && motion.durationMs < 2000);
            QCOMPARE(motion.curve.valueForProgress(0.0), 0.0);
            QCOMPARE(motion.curve.valueForProgress(1.0), 1.0);
        }
        // Critically damped: never past the target. Damping 0.85: a slight overshoot.
        double gentleMax = 0, settleMax = 0;
        for (double p = 0; p <= 1.0; p += 0.01) {
            gentleMax = std::max(gentleMax, Motion::gentleSpring().curve.valueForProgress(p));
            settleMax = std::max(settleMax, Motion::settleSpring().curve.valueForProgress(p));
        }
        QVERIFY(gentleMax <= 1.0 + 1e-9);
        QVERIFY(settleMax > 1.0);
    }

    void popCurveOvershoots()
    {
        const MotionSpec pop = Motion::popCurve();
        QCOMPARE(pop.durationMs, 280);
        double maximum = 0;
        for (double p = 0; p <= 1.0; p += 0.01)
            maximum = std::max(maximum, pop.curve.valueForProgress(p));
        QVERIFY(maximum > 1.0);
        QCOMPARE(pop.curve.valueForProgress(1.0), 1.0);
    }

    void groupedIntegers_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("hundreds") << qint64(950) << "950";
        QTest::newRow("thousand") << qint64(1000) << "1,000";
        QTest::newRow("millions") << qint64(1234567) << "1,234,567";
        QTest::newRow("negative") << qint64(-1234) << "-1,234";
    }
    void groupedIntegers()
    {
        QFETCH(qint64, value);
        QFETCH(QString, expected);
        QCOMPARE(formatGroupedInteger(value), expected);
    }
};

int main(int argc, char *argv[])
{
    // The US English locale fixes the grouping the table expects.
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("LANG", "en_US.UTF-8");
    QApplication app(argc, argv);
    TestPaletteAndMotion test;
    return QTest::qExec(&test, argc, argv);
}
#include "widget_test_palette_and_motion.moc"
