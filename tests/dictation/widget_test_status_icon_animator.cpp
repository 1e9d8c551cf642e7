/*
 * Checks a tray glyph animator from three sides. Static drawing is rendered to an off-screen image
 * and sampled at chosen glyph points, the listening wave is sampled as a plain function of time,
 * and live animators are driven through state, appearance and greeting changes while their signals
 * and flags are watched. Appearance comes from a fixed object whose flags a test sets itself, so
 * results don't hang on the desktop's scheme. That object is declared before the animator that
 * holds its pointer and so outlives it.
 */
#include "dictation/ui/status_icon_animator.h"
#include "platform/platform_services.h"
#include "support/ui/fixed_appearance.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Renders a glyph at 10 px per point with y flipped back, so glyph point (x, y) is pixel (10x, 10(16 - y)).
QImage render(StatusIconState state, double t)
{
    // 24 by 16 glyph points at 10 px each.
    QImage image(240, 160, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without this fill the alpha samples would mean
    // nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(10, 10);
    painter.setPen(QPen(Qt::black));
    StatusIconAnimator::drawIcon(&painter, state, t);
    return image;
}

bool inked(const QImage &image, double x, double y)
{
    // Coordinates truncate to a pixel: (9.5, 8) reads pixel (95, 80). y must stay above 0, since y
    // = 0 would give row 160, one past the last.
    return qAlpha(image.pixel(int(x * 10), int((16 - y) * 10))) > 128;
}

// The most any pixel of the icon, laid on a panel of this colour, differs from the panel in
// lightness (0 … 255).
int contrastOn(const QImage &icon, QColor panel)
{
    QImage shown(icon.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(panel);
    // The temporary painter ends with this statement, so the finished pixels can be read below.
    QPainter(&shown).drawImage(QPoint(0, 0), icon);
    int most = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            most = std::max(most, std::abs(QColor(shown.pixel(x, y)).lightness() - panel.lightness()));
    }
    return most;
}

} // namespace

class TestStatusIconAnimator : public QObject {
    Q_OBJECT

private slots:
    // The panel need not follow the app's scheme: the glyph reads on dark and light panels in
    // either scheme; where the tray names its foreground colour, that colour is used.
    void readsOnAnyPanel_data()
    {
        QTest::addColumn<bool>("darkScheme");
        QTest::newRow("light scheme") << false;
        QTest::newRow("dark scheme") << true;
    }
    void readsOnAnyPanel()
    {
        QFETCH(bool, darkScheme);
        FixedAppearance appearance;
        appearance.dark = darkScheme;
        StatusIconAnimator animator(&appearance);
        QImage icon = animator.image();
        // drawImage shrinks an image by its device pixel ratio, while size() counts raw pixels. At
        // ratio 1 the icon covers the whole panel image.
        icon.setDevicePixelRatio(1);
        // Runs only when the variable names a folder. A dark-scheme icon on the dark panel,
        // lightness 22, is saved as tray-icon-dark-on-22.png.
        if (const QString folder = qEnvironmentVariable("VANTELO_SCREENSHOT_DIR"); !folder.isEmpty()) {
            for (const QColor &panel : {QColor(20, 20, 24), QColor(240, 240, 236)}) {
                QImage shown(icon.size(), QImage::Format_ARGB32_Premultiplied);
                shown.fill(panel);
                QPainter(&shown).drawImage(QPoint(0, 0), icon);
                shown.scaled(shown.size() * 4)
                    .save(QStringLiteral("%1/tray-icon-%2-on-%3.png")
                              .arg(folder, darkScheme ? QStringLiteral("dark") : QStringLiteral("light"))
                              .arg(panel.lightness()));
            }
        }
        // The panels' lightness is 22 and 238, so the same icon needs a pixel of at least 143 here
        // and one of at most 117 on the light panel. No single ink colour can give both.
        QVERIFY2(contrastOn(icon, QColor(20, 20, 24)) > 120, "invisible on a dark panel");
        QVERIFY2(contrastOn(icon, QColor(240, 240, 236)) > 120, "invisible on a light panel");

        PlatformServices::live().trayForeground = [] { return std::optional<quint32>(0x00ff00); };
        animator.setState(StatusIconState::paused); // a new image
        // The hook belongs to the process-wide services, and a failing QVERIFY leaves the slot at
        // once. Clearing it before the checks keeps the green tint out of later tests.
        PlatformServices::live().trayForeground = {};
        const QImage tinted = animator.image();
        bool onlyTrayInk = true;
        bool anyInk = false;
        for (int y = 0; y < tinted.height(); ++y) {
            for (int x = 0; x < tinted.width(); ++x) {
                // fromRgba keeps the alpha that the QColor(QRgb) constructor would drop.
                const QColor c = QColor::fromRgba(tinted.pixel(x, y));
                // Skips background, soft edges and faint strokes, whose colour is less exact.
                if (c.alpha() < 200)
                    continue;
                anyInk = true;
                onlyTrayInk = onlyTrayInk && c.green() > 200 && c.red() < 60 && c.blue() < 60;
            }
        }
        // Without this, a blank image would pass the colour check.
        QVERIFY(anyInk);
        QVERIFY(onlyTrayInk);
    }

    // A scheme change while running redraws the glyph at once.
    void followsASchemeChange()
    {
        FixedAppearance appearance;
        StatusIconAnimator animator(&appearance);
        QSignalSpy images(&animator, &StatusIconAnimator::imageChanged);
        const QImage light = animator.image();
        appearance.dark = true;
        emit appearance.changed();
        // No event loop runs between the emit and this check, so the redraw has to happen inside
        // the signal call.
        QCOMPARE(images.size(), 1);
        QVERIFY(animator.image() != light);
    }

    void glyphGeometry()
    {
        const QImage paused = render(StatusIconState::paused, 0);
        QVERIFY(inked(paused, 9.5, 8)); // left bar, (8.5, 5) to (10.5, 11)
        QVERIFY(inked(paused, 14.5, 10)); // right bar
        QVERIFY(!inked(paused, 12, 10)); // gap between the bars
        // Pixel (50, 80) is glyph point (5, 8). 45 % of 255 is about 115, well under 200.
        QVERIFY(qAlpha(paused.pixel(50, 80)) < 200); // the faint baseline at 45 %

        const QImage error = render(StatusIconState::error, 0);
        QVERIFY(inked(error, 6, 8));
        QVERIFY(inked(error, 18, 9));
        QVERIFY(!inked(error, 12, 8.5)); // the break
        QVERIFY(inked(error, 9, 8)); // dot on the inner end
        QVERIFY(inked(error, 15, 9));

        const QImage idle = render(StatusIconState::idle, 0);
        QVERIFY(inked(idle, 4, 8));
        QVERIFY(inked(idle, 20, 8));
        QVERIFY(!inked(idle, 12, 14));

        const QImage coil = render(StatusIconState::working, 0);
        // The centre is (12, 8), so 12 + 1.2 gives x = 13.2.
        QVERIFY(inked(coil, 13.2, 8)); // the spiral starts at radius 1.2 on the right of the centre
    }

    void drawingNeedsAnActivePainter()
    {
        QVERIFY(!StatusIconAnimator::drawIcon(nullptr, StatusIconState::idle, 0));
        QPainter inactive;
        QVERIFY(!StatusIconAnimator::drawIcon(&inactive, StatusIconState::idle, 0));
    }

    // The listening wave stays between flat and full, lies almost still in the pauses that break
    // up a take, and moves plainly between them.
    void listeningEnvelope_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("gateClosed");
        QTest::newRow("start of a take") << 0.0 << true;
        QTest::newRow("after three seconds") << 3.5 << false;
        QTest::newRow("second pause") << 15.0 << true;
        QTest::newRow("third pause") << 23.0 << true;
    }
    void listeningEnvelope()
    {
        QFETCH(double, t);
        QFETCH(bool, gateClosed);
        // Both start at the opposite end of the 0 to 1 range, so the first samples replace them.
        double lowest = 1;
        double highest = 0;
        // Samples about one second in steps of 0.01; a value out of range fails with its time as
        // the message.
        for (double at = t; at < t + 1.0; at += 0.01) {
            const double v = StatusIconAnimator::listeningEnvelope(at);
            QVERIFY2(v >= 0.0 && v <= 1.0, qPrintable(QString::number(at)));
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        if (gateClosed) {
            // Only the row's start time must be nearly flat; the rest of the window just has to
            // stay in range.
            QVERIFY2(StatusIconAnimator::listeningEnvelope(t) <= 0.06,
                     qPrintable(QString::number(StatusIconAnimator::listeningEnvelope(t))));
        } else {
            QVERIFY2(highest - lowest >= 0.5, qPrintable(QStringLiteral("%1..%2").arg(lowest).arg(highest)));
            QVERIFY(StatusIconAnimator::listeningEnvelope(t) > 0.06);
        }
        QVERIFY(StatusIconAnimator::listeningEnvelope(t) <= 1.0);
    }

    void settingTheSameStateChangesNothing()
    {
        StatusIconAnimator animator;
        QSignalSpy images(&animator, &StatusIconAnimator::imageChanged);
        animator.setState(StatusIconState::idle);
        // A new animator is already idle, so this call emits nothing.
        QCOMPARE(images.count(), 0);
        animator.setState(StatusIconState::listening);
        QCOMPARE(images.count(), 1);
        QVERIFY(animator.isAnimating());
        animator.setState(StatusIconState::listening);
        QCOMPARE(images.count(), 1);
        QVERIFY(animator.isAnimating());
        animator.setState(StatusIconState::error);
        QVERIFY(!animator.isAnimating());
    }

    void reduceMotionShowsStillFrames()
    {
        FixedAppearance appearance;
        appearance.reduce = true;
        StatusIconAnimator animator(&appearance);
        animator.setState(StatusIconState::working);
        QVERIFY(!animator.isAnimating());
        // With reduced motion the greeting is refused outright, and the state stays as it was.
        animator.playHello();
        QVERIFY(!animator.isGreeting());
        QCOMPARE(animator.state(), StatusIconState::working);
    }

    void helloDropsStateChangesAndReturns()
    {
        StatusIconAnimator animator;
        // Set before the greeting starts, so the wait below ends soon after 30 ms.
        animator.setHelloDuration(std::chrono::milliseconds(30));
        animator.setState(StatusIconState::paused);
        animator.playHello();
        QVERIFY(animator.isGreeting());
        QCOMPARE(animator.state(), StatusIconState::hello);
        animator.setState(StatusIconState::listening); // dropped while greeting
        // Spins the event loop until the greeting has run out.
        QTRY_VERIFY(!animator.isGreeting());
        // Paused, not listening: the state from before the greeting returns, and the change made
        // meanwhile is not queued.
        QCOMPARE(animator.state(), StatusIconState::paused);
        QVERIFY(!animator.isAnimating());
    }
};

QTEST_MAIN(TestStatusIconAnimator)
#include "widget_test_status_icon_animator.moc"
