/*
 * Checks that the application's colours stay legible and keep their order of brightness, that its
 * animation curves start, end and overshoot as intended, and that integers are grouped as in US
 * English. The colour and integer checks are table driven: Qt Test runs a _data slot first, then
 * calls the slot of the same name once per row, which fetches the columns by name. Translucent
 * colours are flattened onto their fill before contrast is measured. main sets the locale
 * variables before the application object is built, so the expected separators do not depend on
 * the machine.
 */
#include "core/format_grouped_integer.h"
#include "core/motion.h"
#include "core/ui/palette.h"
#include "support/ui/layout_audit.h"

#include <QLocale>
#include <QtTest>

namespace {

// A translucent colour as it looks painted over an opaque fill.
QColor over(const QColor &color, const QColor &fill)
{
    // Source-over blending per channel: white at alpha 0.25 over black gives 0.25 * 1 + 0.75 * 0 =
    // 0.25, a dark grey. An opaque colour comes back unchanged, so callers need not tell the two
    // kinds apart. The fill's own alpha is ignored and the result is opaque.
    const double a = color.alphaF();
    return QColor::fromRgbF(float(a * color.redF() + (1 - a) * fill.redF()),
                            float(a * color.greenF() + (1 - a) * fill.greenF()),
                            float(a * color.blueF() + (1 - a) * fill.blueF()));
}

} // namespace

class TestPaletteAndMotion : public QObject {
    Q_OBJECT

private slots:
    // Text reads at 4.5:1 on every fill it sits on, marks and waves at 3:1 and 2:1 (a translucent
    // colour as it looks over that fill).
    void coloursReadOnTheirFills_data()
    {
        // Names and types must match the QFETCH calls in the test slot, and each row streams its
        // values in this order: colour, fill, minimum.
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<double>("minimum");
        const QList<std::pair<const char *, QColor>> darkFills{{"content", Palette::contentBackgroundDark()},
                                                               {"sidebar", Palette::sidebarBackgroundDark()},
                                                               {"card", Palette::cardFillDark()}};
        const QList<std::pair<const char *, QColor>> lightFills{{"content", Palette::contentBackgroundLight()},
                                                                {"sidebar", Palette::sidebarBackgroundLight()},
                                                                {"card", Palette::cardFillLight()}};
        // Four colours on three fills, here and again for the light ones, give 24 rows; the fill's
        // name goes into the row's name so that a failure tells which pair fell short.
        for (const auto &[name, fill] : darkFills) {
            QTest::addRow("accentDark on dark %s", name) << Palette::accentDark() << fill << 4.5;
            QTest::addRow("ink on dark %s", name) << Palette::inkDark() << fill << 4.5;
            QTest::addRow("waveDark on dark %s", name) << Palette::waveDark() << fill << 2.0;
            QTest::addRow("alertRed on dark %s", name) << Palette::alertRed() << fill << 3.0;
        }
        for (const auto &[name, fill] : lightFills) {
            QTest::addRow("accentLight on light %s", name) << Palette::accentLight() << fill << 4.5;
            QTest::addRow("ink on light %s", name) << Palette::inkLight() << fill << 4.5;
            QTest::addRow("waveLight on light %s", name) << Palette::waveLight() << fill << 2.0;
            QTest::addRow("alertRed on light %s", name) << Palette::alertRed() << fill << 3.0;
        }
        QTest::newRow("destructiveRed on the light content")
            << Palette::destructiveRed() << Palette::contentBackgroundLight() << 4.5;
        QTest::newRow("destructiveRed on a light card") << Palette::destructiveRed() << Palette::cardFillLight() << 4.5;
        QTest::newRow("white on a destructive button") << QColor(Qt::white) << Palette::destructiveRed() << 4.5;
        QTest::newRow("white on an accent button") << QColor(Qt::white) << Palette::accentLight() << 4.5;
        QTest::newRow("destructiveRedOnDark on the dark content")
            << Palette::destructiveRedOnDark() << Palette::contentBackgroundDark() << 4.5;
        QTest::newRow("destructiveRedOnDark on a dark card")
            << Palette::destructiveRedOnDark() << Palette::cardFillDark() << 4.5;
    }
    void coloursReadOnTheirFills()
    {
        QFETCH(QColor, color);
        QFETCH(QColor, fill);
        QFETCH(double, minimum);
        // The fill is both what the colour is blended into and what it is compared with, so a
        // translucent wave is measured by the contrast that reaches the screen.
        const double ratio = LayoutAudit::contrastRatio(over(color, fill), fill);
        QVERIFY2(ratio >= minimum, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
    }

    // The waves let the fill show through; cards stand out from the content, and the content from
    // the sidebar; the HUD writes in the windows' ink.
    void fillsAndInksAgree()
    {
        // The contrast rows only set a floor, which a fully opaque wave could pass; the upper
        // bound here rules that out.
        for (const QColor &wave : {Palette::waveDark(), Palette::waveLight()}) {
            QVERIFY(wave.alphaF() > 0.2);
            QVERIFY(wave.alphaF() < 0.8);
        }
        QVERIFY(LayoutAudit::luminance(Palette::cardFillLight())
                > LayoutAudit::luminance(Palette::contentBackgroundLight()));
        QVERIFY(LayoutAudit::luminance(Palette::contentBackgroundLight())
                > LayoutAudit::luminance(Palette::sidebarBackgroundLight()));
        QVERIFY(LayoutAudit::luminance(Palette::cardFillDark())
                > LayoutAudit::luminance(Palette::contentBackgroundDark()));
        QVERIFY(LayoutAudit::luminance(Palette::contentBackgroundDark())
                > LayoutAudit::luminance(Palette::sidebarBackgroundDark()));
        QCOMPARE(Palette::hudInkDark(), Palette::inkDark());
        QCOMPARE(Palette::hudInkLight(), Palette::inkLight());
        for (const QColor &opaque : {Palette::accentDark(), Palette::accentLight(), Palette::alertRed(),
                                     Palette::destructiveRed(), Palette::destructiveRedOnDark()})
            QCOMPARE(opaque.alphaF(), 1.0f);
    }

    void springsSettleOnTheirTarget()
    {
        for (const MotionSpec &motion : {Motion::quickSpring(), Motion::settleSpring(), Motion::gentleSpring()}) {
            QVERIFY(motion.durationMs > 100 && motion.durationMs < 2000);
            // Comparing with 0.0 leaves no tolerance, since Qt's fuzzy compare is relative to the
            // smaller value; the end may differ from 1.0 by rounding.
            QCOMPARE(motion.curve.valueForProgress(0.0), 0.0);
            QCOMPARE(motion.curve.valueForProgress(1.0), 1.0);
        }
        // Critically damped: never past the target. Damping 0.85: a slight overshoot.
        double gentleMax = 0, settleMax = 0;
        // Samples both curves a hundredth apart and keeps the highest value. The 1e-9 allowance
        // below absorbs rounding near the target; the overshoot needs none, as one sample above
        // 1.0 proves it.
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
        // An overshoot alone would also fit a curve that ends off its target, so the end is
        // checked by itself.
        QCOMPARE(pop.curve.valueForProgress(1.0), 1.0);
    }

    void groupedIntegers_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("expected");
        // The rows straddle the separators: three digits have none, four have one, seven have two.
        // The minus sign counts as no digit, so -1234 becomes -1,234.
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
