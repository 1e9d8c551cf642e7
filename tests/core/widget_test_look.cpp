/*
 * Checks the colours, schemes and fonts the widgets are drawn with. Colours go through Qt's style
 * sheet parser and back, the light or dark scheme is looked up along the widget's parents, and
 * text colours are measured for contrast against their backgrounds. The font checks pin down
 * rounding and unit conversion.
 */
#include "core/ui/color_values.h"
#include "core/ui/look.h"
#include "core/ui/ui_font.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

class TestLook : public QObject {
    Q_OBJECT

private slots:
    // A colour written for a style sheet comes back from the toolkit's parser with the same
    // opacity at every step, including the ones a whole number would get wrong (1 reads as opaque).
    void styleSheetColorsSurviveTheParser()
    {
        QLabel label;
        for (int alpha = 0; alpha <= 255; ++alpha) {
            const QColor color(38, 34, 27, alpha);
            label.setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(styleSheetColor(color)));
            // Applies the style sheet now; the label is never shown, so its palette would
            // otherwise not be up to date.
            label.ensurePolished();
            const QColor parsed = label.palette().color(QPalette::WindowText);
            // rgb() leaves the alpha out, so the opacity is compared separately.
            QVERIFY2(parsed.rgb() == color.rgb() && parsed.alpha() == alpha,
                     qPrintable(QStringLiteral("alpha %1 came back as %2").arg(alpha).arg(parsed.alpha())));
        }
    }

    void withAlphaScalesTheOpacity()
    {
        // QColor stores components as 16-bit integers, so 0.5 does not come back exactly; the
        // expected value takes the same rounding.
        QCOMPARE(withAlpha(QColor(10, 20, 30), 0.5).alphaF(), QColor::fromRgbF(0, 0, 0, 0.5f).alphaF());
        QCOMPARE(withAlpha(QColor(10, 20, 30, 128), 0.0).alpha(), 0);
        QCOMPARE(withAlpha(QColor(10, 20, 30), 1.0), QColor(10, 20, 30));
    }

    // Every widget reads the scheme its nearest marked ancestor was drawn in; unmarked, light.
    void theNearestMarkDecides()
    {
        QWidget window;
        QWidget sheet(&window);
        QWidget field(&sheet);
        QVERIFY(!Look::isDark(&field));
        Look::mark(&window, true);
        QVERIFY(Look::isDark(&field));
        QCOMPARE(Look::at(&field).ink, Look::of(true).ink);
        // The nearer mark wins for the field, while the window above keeps its own.
        Look::mark(&sheet, false);
        QVERIFY(!Look::isDark(&field));
        QVERIFY(Look::isDark(&window));
        QVERIFY(!Look::isDark(nullptr));
    }

    // Text tokens read at 4.5:1 on the grounds they are drawn on, in both schemes.
    void inkReadsOnItsGrounds_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void inkReadsOnItsGrounds()
    {
        QFETCH(bool, dark);
        const Look look = Look::of(dark);
        QCOMPARE(look.dark, dark);
        // Relative luminance as WCAG defines it: each channel is made linear before weighting.
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        // The lighter colour goes on top, so argument order does not matter; black and white give
        // 1.05 / 0.05 = 21.
        const auto contrast = [&](const QColor &a, const QColor &b) {
            const double la = luminance(a), lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        for (const QColor &ground : {look.contentBackground, look.cardFill, look.sidebarBackground}) {
            for (const QColor &ink : {look.ink, look.secondaryInk, look.secondaryInkOnTint, look.accent})
                QVERIFY2(contrast(ink, ground) >= 4.5, qPrintable(ink.name() + QStringLiteral(" on ") + ground.name()));
        }
        // Here the accent is the ground, a pair the loops above do not cover.
        QVERIFY(contrast(look.onAccent, look.accent) >= 4.5);
    }

    void fontSizes()
    {
        QCOMPARE(UiFont::pixels(12.5).pixelSize(), 13);
        // Plain rounding would give 0, which is no valid pixel size, so 1 is the floor.
        QCOMPARE(UiFont::pixels(0.2).pixelSize(), 1);
        QCOMPARE(UiFont::pixels(14, QFont::Bold).weight(), QFont::Bold);
        // Logical pixels become points at 72 to 96: 12 * 0.75 = 9.
        QCOMPARE(UiFont::logical(12).pointSizeF(), 9.0);
        QCOMPARE(UiFont::logical(10, QFont::Normal, false, 0.5).letterSpacing(), 0.5);
    }
};

QTEST_MAIN(TestLook)
#include "widget_test_look.moc"
