// The pill as the screen shows it, frame by frame: the root window is grabbed every 15 ms through
// whole takes (a result, a too-short take, a silent one) with a compositor and without. No frame
// shows an empty capsule except while it fades out with a compositor (without one the pill goes at
// once), the pill rests at its anchor before it goes, and while going it stays where it was.
#include "core/ui/palette.h"
#include "dictation/app_controller.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/x11_compositor.h"
#include "shell/app_assembly.h"
#include "shell/ui/hud_panel_window.h"
#include "support/controller_harness.h"
#include "support/desktop/held_key_take.h"
#include "support/desktop/root_frame_grabber.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/x11_windows.h"
#include "support/fake_secret_store.h"
#include "support/gated_speech_engine.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <mutex>

namespace {

constexpr int grabIntervalMs = 15;
constexpr int fadeMs = 160; // the pill's fade-out
// What a frame may lag behind the program: the grab itself and the X server's turn.
constexpr int frameSlackMs = 4 * grabIntervalMs + 60;

// What one grabbed frame shows of the pill.
struct FrameSummary {
    qint64 ms = 0;
    QRect pill; // everything that differs from the desktop behind
    int fill = 0; // pixels of the capsule's own colour
    int content = 0; // pixels inside the capsule that are neither its colour nor the desktop
    int pieces = 0; // separate runs of the pill along a row near its top: 1 for one capsule
    bool shows() const { return !pill.isEmpty(); }
    bool emptyCapsule() const { return fill > 400 && content < 12; }
};

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// `over` drawn at `alpha` onto `under`.
QRgb blend(QRgb over, QRgb under, double alpha)
{
    auto mix = [alpha](int a, int b) { return qRound(a * alpha + b * (1 - alpha)); };
    return qRgb(mix(qRed(over), qRed(under)), mix(qGreen(over), qGreen(under)), mix(qBlue(over), qBlue(under)));
}

// `fillAlpha`: how opaque the capsule is drawn (translucent with a compositor).
FrameSummary summarize(qint64 ms, const QImage &frame, const QImage &desktop, QRgb fillColour, double fillAlpha)
{
    FrameSummary out;
    out.ms = ms;
    int left = frame.width(), top = frame.height(), right = -1, bottom = -1;
    for (int y = 0; y < frame.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        const auto *behind = reinterpret_cast<const QRgb *>(desktop.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            if (distance(line[x], behind[x]) <= 24)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            if (distance(line[x], blend(fillColour, behind[x], fillAlpha)) <= 10)
                ++out.fill;
        }
    }
    if (right < 0)
        return out;
    out.pill = QRect(QPoint(left, top), QPoint(right, bottom));
    // One capsule is one run along a row near its top, above its content; a ghost edge of an
    // earlier width is another.
    const int middle = std::min(out.pill.top() + 4, frame.height() - 1);
    bool inside = false;
    for (int x = 0; x < frame.width(); ++x) {
        const bool on = distance(frame.pixel(x, middle), desktop.pixel(x, middle)) > 24;
        if (on && !inside)
            ++out.pieces;
        inside = on;
    }
    // The content lies inside the capsule, away from its antialiased edge.
    const QRect within = out.pill.adjusted(14, 8, -14, -8);
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            const QRgb pixel = frame.pixel(x, y);
            if (distance(pixel, blend(fillColour, desktop.pixel(x, y), fillAlpha)) > 40
                && distance(pixel, desktop.pixel(x, y)) > 24)
                ++out.content;
        }
    }
    return out;
}

} // namespace

class DesktopTestPillFrames : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    std::shared_ptr<ScriptedSpeechEngine> m_speech;
    std::unique_ptr<AppAssembly> m_assembly;
    AppController *m_controller = nullptr;
    // When the pill was told each state, on the grabber's clock.
    QList<QPair<qint64, HUDControllerState>> m_presented;

    void makeController()
    {
        m_speech = std::make_shared<ScriptedSpeechEngine>();
        AppControllerServices services;
        services.platform = PlatformServices::live();
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = m_speech;
        services.speechModels = std::make_shared<InstantModelSource>();
        services.hudPanel = HUDPanelWindow::factory(nullptr, Clock::system());
        Settings settings = ControllerHarness::defaultSettings();
        settings.hotkey = Hotkey::rightControl;
        m_assembly = std::make_unique<AppAssembly>(std::move(settings), std::move(services));
        m_controller = &m_assembly->controller();
        connect(&m_controller->hud(), &HUDController::presented, this, [this](const HUDControllerState &state) {
            m_presented.append({RootFrameGrabber::nowMs(), state});
        });
    }

private slots:
    void initTestCase()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();
    }

    void cleanup()
    {
        m_controller = nullptr;
        m_assembly.reset();
        HUDPanelWindow::setCompositorQuery({});
        m_home.clear();
    }

    void noEmptyCapsuleAndTheAnchorKept_data()
    {
        QTest::addColumn<bool>("withCompositor");
        QTest::addColumn<QString>("take");
        for (bool compositor : {false, true}) {
            const char *mode = compositor ? "xcompmgr" : "no compositor";
            QTest::addRow("%s, result", mode) << compositor << QStringLiteral("result");
            QTest::addRow("%s, too short", mode) << compositor << QStringLiteral("too short");
            QTest::addRow("%s, silent", mode) << compositor << QStringLiteral("silent");
        }
    }
    void noEmptyCapsuleAndTheAnchorKept()
    {
        QFETCH(bool, withCompositor);
        QFETCH(QString, take);
        QProcess compositor;
        // Ended however the row ends, so that the next row starts without it.
        const auto endCompositor = qScopeGuard([&compositor] {
            if (compositor.state() != QProcess::NotRunning) {
                compositor.terminate();
                compositor.waitForFinished(3000);
            }
        });
        if (withCompositor) {
            const QString program = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
            if (program.isEmpty())
                QSKIP("xcompmgr is not installed (scripts/install-deps --test installs it)");
            compositor.start(program, {});
            QVERIFY(compositor.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(compositorRunning(), 5000);
        }
        QCOMPARE(compositorRunning(), withCompositor);
        HUDPanelWindow::setCompositorQuery(compositorRunning);

        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY(X11Windows::isFrontmost(field.processId()));
        makeController();
        m_speech->setSegments(take == QLatin1String("result") ? QStringList{QStringLiteral(" Hello there.")}
                                                              : QStringList{});
        QVERIFY(m_controller->startListening());

        // The band at the bottom right where the pill lies, widest state and slide included.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect band(available.right() + 1 - 20 - 420 - 40, available.bottom() + 1 - 24 - 38 - 24, 420 + 40 + 20,
                         24 + 38 + 24);
        const QRgb fillColour = Palette::contentBackgroundLight().rgb();
        std::mutex lock;
        QList<FrameSummary> frames;
        QImage desktop;
        QImage firstEmpty;
        RootFrameGrabber grabber(band, grabIntervalMs, [&](qint64 ms, const QImage &frame) {
            std::lock_guard guard(lock);
            if (desktop.isNull())
                desktop = frame; // the pill is not up yet
            const FrameSummary summary = summarize(ms, frame, desktop, fillColour, withCompositor ? 0.92 : 1.0);
            if (summary.emptyCapsule() && firstEmpty.isNull())
                firstEmpty = frame;
            frames.append(summary);
        });
        QVERIFY(grabber.start());
        QTRY_VERIFY(grabber.frameCount() > 3);

        m_presented.clear();
        if (take == QLatin1String("result"))
            HeldKeyTake::speak(*m_controller, TestMicrophone::tone(1.0), 1500);
        else if (take == QLatin1String("too short"))
            HeldKeyTake::speak(*m_controller, TestMicrophone::tone(0.2), 200);
        else
            HeldKeyTake::speak(*m_controller, TestMicrophone::silence(1.0), 1500);
        // The pill has shown its outcome and gone.
        QTRY_VERIFY_WITH_TIMEOUT(!m_presented.isEmpty()
                                     && m_presented.constLast().second.kind == HUDControllerState::Kind::hidden
                                     && !m_controller->isWorking(),
                                 15000);
        QTest::qWait(fadeMs + 300);
        grabber.stop();

        // The outcome, and the hide that followed it (the controller may hide an idle pill again).
        HUDControllerState outcome;
        qint64 outcomeAt = 0;
        qint64 hideAt = 0;
        for (const auto &[ms, state] : std::as_const(m_presented)) {
            if (state.kind != HUDControllerState::Kind::hidden) {
                outcome = state;
                outcomeAt = ms;
                hideAt = 0;
            } else if (!hideAt) {
                hideAt = ms;
            }
        }
        QCOMPARE(outcome.kind,
                 take == QLatin1String("result") ? HUDControllerState::Kind::result
                                                 : HUDControllerState::Kind::tooShort);
        QVERIFY2(grabber.medianGapMs() > 0 && grabber.medianGapMs() <= 30,
                 qPrintable(QString::number(grabber.medianGapMs())));

        const QString folder = qEnvironmentVariable("VANTELO_SCREENSHOT_DIR");
        if (!folder.isEmpty() && !firstEmpty.isNull())
            firstEmpty.save(folder
                            + QStringLiteral("/pill-empty-%1-%2.png").arg(withCompositor ? "xcompmgr" : "plain", take));

        // Where the outcome rests: 20 from the right and 24 above the bottom of the screen, at its width.
        const QRect anchor(available.right() + 1 - 20 - outcome.width() - band.x(),
                           available.bottom() + 1 - 24 - HUDControllerState::height - band.y(), outcome.width(),
                           HUDControllerState::height);
        std::lock_guard guard(lock);
        QVERIFY(frames.size() > 50);
        QRect resting;
        for (const FrameSummary &frame : std::as_const(frames)) {
            const QString when = QStringLiteral("%1 ms after the hide").arg(frame.ms - hideAt);
            QVERIFY2(frame.pieces <= 1,
                     qPrintable(QStringLiteral("the pill in %1 pieces %2").arg(frame.pieces).arg(when)));
            if (frame.emptyCapsule()) {
                QVERIFY2(withCompositor,
                         qPrintable(QStringLiteral("an empty capsule %1 at %2,%3 %4 wide")
                                        .arg(when)
                                        .arg(frame.pill.x() + band.x())
                                        .arg(frame.pill.y() + band.y())
                                        .arg(frame.pill.width())));
                QVERIFY2(frame.ms >= hideAt - frameSlackMs && frame.ms <= hideAt + fadeMs + frameSlackMs,
                         qPrintable(QStringLiteral("an empty capsule %1").arg(when)));
            }
            // At rest: the last frame of the outcome before the hide (a busy machine may grab
            // none in the last moments before it).
            if (frame.ms < outcomeAt || !frame.shows())
                continue;
            if (frame.ms < hideAt) {
                resting = frame.pill;
                continue;
            }
            QVERIFY2(!resting.isEmpty(), qPrintable(QStringLiteral("no frame showed the outcome before the hide")));
            // Going: gone at once without a compositor, faded out with one, and where it rested.
            QVERIFY2(frame.ms <= hideAt + (withCompositor ? fadeMs : 0) + frameSlackMs,
                     qPrintable(QStringLiteral("the pill is still on screen %1").arg(when)));
            // (The faint ends of a fading capsule may fall under the threshold.)
            QVERIFY2(std::abs(frame.pill.center().x() - resting.center().x()) <= 3
                         && std::abs(frame.pill.width() - resting.width()) <= 8,
                     qPrintable(QStringLiteral("the going pill at %1,%2 %3 wide, it rested at %4,%5")
                                    .arg(frame.pill.x())
                                    .arg(frame.pill.y())
                                    .arg(frame.pill.width())
                                    .arg(resting.x())
                                    .arg(resting.y())));
        }
        QVERIFY2(std::abs(resting.left() - anchor.left()) <= 2 && std::abs(resting.right() - anchor.right()) <= 2
                     && std::abs(resting.top() - anchor.top()) <= 2
                     && std::abs(resting.bottom() - anchor.bottom()) <= 2,
                 qPrintable(QStringLiteral("rests at %1,%2 %3×%4, its anchor is %5,%6 %7×%8")
                                .arg(resting.x())
                                .arg(resting.y())
                                .arg(resting.width())
                                .arg(resting.height())
                                .arg(anchor.x())
                                .arg(anchor.y())
                                .arg(anchor.width())
                                .arg(anchor.height())));

        m_controller = nullptr;
        m_assembly.reset();
    }
};

QTEST_MAIN(DesktopTestPillFrames)
#include "desktop_test_pill_frames.moc"
