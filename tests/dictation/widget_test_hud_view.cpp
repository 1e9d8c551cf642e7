/*
 * Checks the dictation pill: its texts, widths, announcements, layout, error button, frame rate
 * and painted pixels. Most tests build a Pill, hand a state to its controller, which updates the
 * model the view draws from, and read the result from the view's layout or from a grabbed image.
 * The glyph tests go round the widget and draw straight onto an image at a fixed time. Morphs
 * follow the fake clock, while the width spring and the repaints run in real time, so tests of
 * those show the window and wait. The tests size the view by hand, as the capsule never gets wider
 * than its window.
 */
#include "cleanup/rewrite_recovery_issue.h"
#include "core/notification_hub.h"
#include "core/ui/accessible_announcement.h"
#include "core/ui/palette.h"
#include "core/ui/ui_font.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "dictation/result_notice.h"
#include "dictation/ui/hud_view.h"
#include "settings/rewrite_mode.h"
#include "speech/speech_model_problem.h"
#include "support/fake_clock.h"
#include "support/fake_permission_probe.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/layout_audit.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

// Lets a state be stored in a QVariant, which the test tables need for their columns. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(HUDControllerState)

namespace {

using State = HUDControllerState;
using Kind = HUDControllerState::Kind;

// Compares channel by channel: with a tolerance of 40, a red of 181 matches 141 to 221. The alpha
// must be above 100 as well, so a faint edge pixel of the right colour does not count as drawn.
bool sameColor(QRgb pixel, const QColor &color, int tolerance = 40)
{
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance
        && std::abs(qBlue(pixel) - color.blue()) <= tolerance && qAlpha(pixel) > 100;
}

// Draws the glyph of `inputs` at 4 pixels per point on a transparent image.
QImage renderGlyph(const HUDView::GlyphInputs &inputs, double W, double H, double t)
{
    // A glyph of 60 by 38 points becomes an image of 240 by 152 pixels, and the painter's scale
    // lets the drawing code keep working in points.
    QImage image(int(W * 4), int(H * 4), QImage::Format_ARGB32_Premultiplied);
    // A new image holds undefined pixels. Once it is cleared, an alpha of 0 proves that nothing
    // was drawn there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(4, 4);
    HUDView::drawGlyph(painter, W, H, t, inputs);
    return image;
}

QRgb at(const QImage &image, double x, double y)
{
    // Takes points and turns them into pixels: x = 90 reads column 360. Points outside are moved
    // to the nearest edge, so x = 34 in an image 34 points wide reads column 135, the last one.
    return image.pixel(std::clamp(int(x * 4), 0, image.width() - 1), std::clamp(int(y * 4), 0, image.height() - 1));
}

// Inputs for a glyph at rest: both shapes are the same and the morph began decades before `now`,
// so none of it is left. The fixed date and the silent history of 150 levels make repeated
// drawings equal.
HUDView::GlyphInputs settled(HUDShape shape, Kind state, bool dark)
{
    HUDView::GlyphInputs inputs;
    inputs.history = QVector<double>(150, 0.0);
    inputs.fromShape = shape;
    inputs.toShape = shape;
    inputs.morphStart = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    inputs.now = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    inputs.state = state;
    inputs.dark = dark;
    return inputs;
}


// Every notice a delivery can show, as the run labels it and delivery completes it, with the
// words that say why a result was not pasted.
// A pill with what it draws from: a fake clock, its controller and a fixed look.
struct PillLook : FixedAppearance {
    // The two flags belong to the base class, so they are assigned in the body: a constructor's
    // initialiser list cannot name inherited members.
    PillLook(bool reduceMotion, bool darkScheme)
    {
        reduce = reduceMotion;
        dark = darkScheme;
    }
};

struct Pill {
    explicit Pill(bool reduceMotion = false, bool darkScheme = false)
        : appearance(reduceMotion, darkScheme)
    {
    }
    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the clock, the controller with its model and the appearance exist before the
    // view that uses them and outlive it.
    FakeClock clock;
    HUDController controller{clock};
    PillLook appearance;
    HUDView view{controller.model(), &appearance, clock};
};

// A state with a piece of text that must survive in whatever form is drawn. Where the reason is
// left as {}, any drawn text will do.
struct RealNotice {
    State state;
    QString reason;
};

// Combines each label with six outcomes, copied or not, which makes 12 notices a label, and adds
// five states outside that scheme. With 13 labels that would be 13 * 12 + 5 = 161.
QList<RealNotice> realNotices()
{
    QStringList labels{QStringLiteral("Raw transcript"), QStringLiteral("Snippet expansion")};
    for (RewriteMode mode : {RewriteMode::automatic, RewriteMode::aiPrompt, RewriteMode::humanProse})
        labels.append(rewriteModeTitle(mode));
    // Goes through the table of failures itself, so a failure added there is tested without a
    // change here.
    for (const auto &entry : RawValueTable<RewriteFailure>::entries)
        labels.append(RewriteRecoveryIssue{{}, Backend::openai, entry.value, false}.title()
                      + QStringLiteral(" \u2014 raw transcript"));
    // Different failures may share a title. Duplicates would repeat the same checks and inflate
    // the count of notices that the test compares at its end.
    labels.removeDuplicates();
    using Outcome = ResultNotice::Outcome;
    // The last column is a fragment, matched with its case. "cop" fits both "copy" and "copied",
    // so one row serves with and without the copy. For the dispatched and untouched outcomes the
    // fragment names what became of the result, not the failure.
    const QList<std::tuple<Outcome, DestinationFailure, QString>> outcomes{
        {Outcome::dispatched, DestinationFailure::targetChanged, QStringLiteral("paste")},
        {Outcome::untouched, DestinationFailure::targetChanged, QStringLiteral("cop")},
        {Outcome::refused, DestinationFailure::targetChanged, QStringLiteral("focus changed")},
        {Outcome::refused, DestinationFailure::fieldUnverified, QStringLiteral("editor not verified")},
        {Outcome::refused, DestinationFailure::accessibilityMissing, QStringLiteral("Accessibility")},
        {Outcome::refused, DestinationFailure::typingRefused, QStringLiteral("pasting not allowed")},
    };
    QList<RealNotice> notices;
    for (const QString &label : labels) {
        for (const auto &[outcome, failure, reason] : outcomes) {
            for (bool copied : {false, true}) {
                // The full notice becomes the text of the state. The shorter forms travel with it,
                // so that the view can pick one that fits.
                const QString notice = label + ResultNotice::suffix(outcome, failure, copied);
                notices.append(
                    {State::result(notice, ResultNotice::shorterForms(label, outcome, failure, copied)), reason});
            }
        }
    }
    notices.append({State::result(QStringLiteral("Copied \u2014 paste manually")), {}});
    notices.append({State::result(QStringLiteral("Copy unavailable \u2014 result retained")), {}});
    // This failure is a timeout by kind but brings its own words, one long and one short form. The
    // two failures after it rely on the built-in texts.
    notices.append(
        {State::failure(State::HUDError::timeout, SpeechModelProblem::hudText(), {SpeechModelProblem::shortHUDText()}),
         QStringLiteral("Model")});
    notices.append({State::failure(State::HUDError::timeout), {}});
    notices.append({State::failure(State::HUDError::microphone), {}});
    return notices;
}

} // namespace

class TestHUDView : public QObject {
    Q_OBJECT

private slots:
    void stateTexts_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("text");
        // What is drawn and what is read out are separate wordings: a microphone failure draws "No
        // microphone." and announces a whole sentence. The width goes with the kind of state and
        // is the same whatever the text.
        QTest::addColumn<QString>("announcement");
        QTest::addColumn<int>("width");
        QTest::newRow("result") << State::result("Pasted into Editor") << "Pasted into Editor"
                                << "Pasted into Editor" << 420;
        QTest::newRow("microphone") << State::failure(State::HUDError::microphone) << "No microphone."
                                    << "Microphone unavailable — dictation stopped." << 330;
        QTest::newRow("timeout") << State::failure(State::HUDError::timeout) << "Took too long — audio kept."
                                 << "Transcription took too long." << 330;
        QTest::newRow("transcribing") << State::transcribing() << "Transcribing"
                                      << "Transcribing." << 172;
        QTest::newRow("cleaning") << State::cleaning() << "Polishing"
                                  << "Cleaning up." << 172;
        QTest::newRow("too short") << State::tooShort() << "Hold a moment longer"
                                   << "Too short — hold a moment longer." << 244;
        QTest::newRow("hidden") << State::hidden() << ""
                                << "" << 172;
        QTest::newRow("recording") << State::recording(Hotkey::f10) << "Keep going"
                                   << "Dictation on — listening." << 340;
    }
    void stateTexts()
    {
        QFETCH(State, state);
        QFETCH(QString, text);
        QFETCH(QString, announcement);
        QFETCH(int, width);
        Pill pill;
        // 420 is the widest pill in the table, so the window does not limit the capsule in any
        // row.
        pill.view.resize(420, 38);
        pill.controller.show(state);
        QCOMPARE(pill.view.pillWidth(), width);
        QCOMPARE(pill.view.displayedWidth(), double(width)); // not on screen: no spring
        QCOMPARE(pill.view.accessibilityAnnouncement(), announcement);
        // The spoken form replaces signs that read badly: "Too short — hold a moment longer."
        // becomes "Too short, hold a moment longer."
        QCOMPARE(pill.view.accessibleName(), AccessibleAnnouncement::spokenForm(announcement));
        const HUDView::Layout layout = pill.view.layout();
        QCOMPARE(layout.statusText ? layout.statusText->text : QString(), text);
        QCOMPARE(layout.capsule.width(), double(width));
        QCOMPARE(!layout.button.isEmpty(), state.kind == Kind::error);
        // The pill is not shown in this test, so `isVisible()` would be false in every row. This
        // asks whether the button would be visible if the pill were.
        QCOMPARE(pill.view.actionButton()->isVisibleTo(&pill.view), state.kind == Kind::error);
    }

    // Each state a user must know is announced once, in words a screen reader speaks; the
    // outcome and the failures at once. The error's action button is named and can be pressed by
    // assistive technology.
    void statesAreAnnounced_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<bool>("assertive");
        QTest::newRow("recording") << State::recording(Hotkey::f10) << "Dictation on, listening." << false;
        QTest::newRow("transcribing") << State::transcribing() << "Transcribing." << false;
        QTest::newRow("cleaning") << State::cleaning() << "Cleaning up." << false;
        QTest::newRow("result") << State::result(
            QStringLiteral("Raw transcript \u2014 paste dispatched \u00b7 copied to clipboard"))
                                << "Raw transcript, paste dispatched, copied to clipboard" << true;
        QTest::newRow("waiting for Copy")
            << State::result(
                   QStringLiteral("Raw transcript ready to copy \u2014 focus changed during dictation. Use Copy in "
                                  "Review results to paste manually."))
            << "Raw transcript ready to copy, focus changed during dictation. Use Copy in Review results to paste "
               "manually."
            << true;
        QTest::newRow("too short") << State::tooShort() << "Too short, hold a moment longer." << true;
        QTest::newRow("microphone") << State::failure(State::HUDError::microphone)
                                    << "Microphone unavailable, dictation stopped." << true;
        QTest::newRow("timeout") << State::failure(State::HUDError::timeout) << "Transcription took too long." << true;
        // The expected words are derived from the same source as the text, so a new wording of the
        // model problem needs no change here.
        QTest::newRow("model missing") << State::failure(State::HUDError::timeout, SpeechModelProblem::hudText())
                                       << AccessibleAnnouncement::spokenForm(SpeechModelProblem::hudText()) << true;
    }
    void statesAreAnnounced()
    {
        QFETCH(State, state);
        QFETCH(QString, spoken);
        QFETCH(bool, assertive);
        Pill pill;
        pill.view.resize(420, 38);
        // The notices below are counted by `isVisible()`, which is true only while the parents are
        // shown too.
        pill.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pill.view));
        // Finds the announcements by their object name and leaves out hidden ones. The list holds
        // one name for each notice, so an announcement made twice shows as a second entry.
        auto notices = [&pill] {
            QStringList names;
            for (const QWidget *notice : pill.view.findChildren<QWidget *>(QStringLiteral("accessibleAnnouncement"))) {
                if (notice->isVisible())
                    names << notice->accessibleName();
            }
            return names;
        };
        pill.controller.show(state);
        QTRY_COMPARE(notices(), QStringList{spoken});
        QCOMPARE(HUDPresentation::announcedAtOnce(state.kind), assertive);
        // Qt's accessibility cache owns the interface, so nothing here deletes it.
        const QAccessibleInterface *notice = QAccessible::queryAccessibleInterface(
            pill.view.findChild<QWidget *>(QStringLiteral("accessibleAnnouncement")));
        QVERIFY(notice);
        QCOMPARE(notice->role(), QAccessible::Notification);
        QCOMPARE(notice->text(QAccessible::Name), spoken);
        QCOMPARE(pill.view.accessibleName(), spoken); // the pill itself is named as it is read out
        // An announcement is there to be read out; keyboard focus must not stop at it.
        QVERIFY(!notice->state().focusable);

        // The same state again (a redraw, the width spring) says nothing more.
        pill.controller.show(state);
        // Gives a wrong second announcement time to appear. Compared at once, the list could still
        // look right.
        QTest::qWait(50);
        QCOMPARE(notices(), QStringList{spoken});

        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(pill.view.actionButton());
        QVERIFY(button);
        // The name is checked in every row, also while the button is hidden; the press action and
        // the description matter for errors, where it can be used.
        QCOMPARE(button->text(QAccessible::Name), HUDPresentation::actionTitle(state.error));
        if (state.kind == Kind::error) {
            QVERIFY(button->actionInterface());
            QVERIFY(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            // The description repeats what went wrong, so a user who lands on the button hears why
            // it is there.
            QCOMPARE(button->text(QAccessible::Description), spoken);
        }
    }

    void chipAndLayout()
    {
        Pill pill;
        pill.view.resize(340, 38);
        pill.controller.show(State::recording(Hotkey::rightControl));
        // From left to right: an inset of 12, the chip, a gap of 9, the glyph with at least 36, a
        // gap of 9, the mode label, and the status text, which ends at 340 - 12 = 328.
        HUDView::Layout layout = pill.view.layout();
        QVERIFY(!layout.chip.isEmpty());
        QCOMPARE(layout.chip.left(), 12.0);
        QCOMPARE(layout.chip.height(), 23.0);
        QCOMPARE(layout.glyph.left(), layout.chip.right() + 9);
        QVERIFY(layout.glyph.width() >= 36);
        QCOMPARE(layout.modeLabel.left(), layout.glyph.right() + 9);
        // The items fill the pill up to its right inset.
        QCOMPARE(std::round(layout.status.right()), 340.0 - 12);

        pill.controller.model().showChip = false;
        pill.controller.show(State::recording(Hotkey::rightControl));
        // The layout is a copy from the moment of the call, so it has to be read again after the
        // chip is turned off.
        layout = pill.view.layout();
        QVERIFY(layout.chip.isEmpty());
        QCOMPARE(layout.glyph.left(), 12.0); // the glyph starts at the inset
    }

    // The default mode label is long; it gives way before "Keep going" does, with and without
    // motion (the still glyph is wider).
    void keepGoingIsNeverCut_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void keepGoingIsNeverCut()
    {
        QFETCH(bool, reduceMotion);
        Pill pill(reduceMotion);
        pill.view.resize(340, 38);
        pill.controller.model().setModeLabel(QStringLiteral("Raw transcript \u2014 rewriting off"));
        pill.controller.show(State::recording(Hotkey::rightControl));
        const HUDView::Layout layout = pill.view.layout();
        QCOMPARE(layout.statusText->text, QStringLiteral("Keep going"));
        // The room needed is measured here, apart from the layout, so a status area that was
        // squeezed too far is noticed.
        const double needed
            = QFontMetricsF(UiFont::logical(12, QFont::DemiBold)).horizontalAdvance(QStringLiteral("Keep going"));
        QVERIFY2(layout.status.width() >= needed, qPrintable(QString::number(layout.status.width())));
        // The right limit is 328. The extra 0.01 allows for rounding in the sums of fractional
        // widths.
        QVERIFY(layout.status.right() <= 340 - 12 + 0.01);
        // The label may shrink as far as it must, but it may not disappear.
        QVERIFY(layout.modeLabel.width() > 0);
    }

    // The drawn width follows the latest state, also when a state comes and goes within a
    // spring (an error, "Try again", the same error again at once), and the capsule never
    // overflows its window.
    void drawnWidthFollowsTheLatestState()
    {
        Pill pill;
        pill.view.resize(330, 38);
        pill.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pill.view));
        pill.controller.show(State::failure(State::HUDError::timeout));
        QTRY_COMPARE(pill.view.displayedWidth(), 330.0);
        // Two changes with no event handled between them: the target goes from 330 to 172 and back
        // before the spring can take a step. An animation still heading for 172 would leave the
        // pill too narrow.
        pill.controller.show(State::transcribing());
        pill.controller.show(State::failure(State::HUDError::timeout));
        // A fixed wait and not a retrying check: the width may be 330 already, and a retry would
        // pass at once, before a stale spring could pull it away.
        QTest::qWait(700); // longer than a spring
        QCOMPARE(pill.view.displayedWidth(), 330.0);
        QCOMPARE(pill.view.capsuleRect().width(), 330.0);

        pill.controller.show(State::result(QStringLiteral("Copied")));
        // The state asks for 420 in a window of 172. The capsule is held to the window, while the
        // spring's own width goes on to 420, as the last check shows.
        pill.view.resize(172, 38); // a window narrower than the spring's current width
        QVERIFY(pill.view.capsuleRect().width() <= 172.0);
        QTRY_COMPARE(pill.view.displayedWidth(), 420.0);
    }

    void longResultIsCutNotGrown()
    {
        Pill pill;
        pill.view.resize(420, 38);
        // Far wider than 420 points in any usable font, so the text has to give way.
        pill.controller.show(State::result(QString(400, QLatin1Char('w'))));
        const HUDView::Layout layout = pill.view.layout();
        QCOMPARE(layout.capsule.width(), 420.0);
        // The glyph keeps its 36 points, so the long text cannot squeeze it out.
        QCOMPARE(layout.glyph.width(), 36.0);
        QVERIFY(layout.status.right() <= 420 - 12 + 0.01);
    }

    // The pill's width is fixed, so a long notice shows in a shorter form that still says what
    // became of the result and why; nothing the app really shows is drawn cut at the default font.
    void realTextsAreDrawnWhole_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void realTextsAreDrawnWhole()
    {
        QFETCH(bool, reduceMotion);
        Pill pill(reduceMotion);
        int notices = 0;
        int whole = 0;
        for (const RealNotice &real : realNotices()) {
            // The window gets the width of the state, so the limits below can be worked out from
            // it: a pill of 420 leaves the text up to 408.
            pill.view.resize(real.state.width(), 38);
            pill.controller.show(real.state);
            const HUDView::Layout layout = pill.view.layout();
            QVERIFY(layout.statusText);
            const QString drawn = layout.statusText->text;
            const QFontMetricsF metrics(
                UiFont::logical(layout.statusText->size, QFont::Weight(layout.statusText->weight)));
            // `elidedText` returns the text unchanged when it fits, so any difference means that
            // it would be drawn cut. The 0.5 allows for fractions of a point in the measured
            // width.
            const QString shown = metrics.elidedText(drawn, Qt::ElideRight, layout.status.width() + 0.5);
            QVERIFY2(shown == drawn, qPrintable(real.state.text + QStringLiteral(" -> ") + shown));
            QVERIFY2(layout.status.right() <= real.state.width() - 12 + 0.01, qPrintable(drawn));
            if (!layout.button.isEmpty())
                QVERIFY2(layout.status.right() <= layout.button.left(), qPrintable(drawn));
            // A shorter form may drop the label, but not the words that say what happened.
            QVERIFY2(drawn.contains(real.reason), qPrintable(real.state.text + QStringLiteral(" -> ") + drawn));
            // The notice itself is drawn whenever it fits, and is what a screen reader hears.
            if (metrics.horizontalAdvance(real.state.text) <= layout.status.width() && real.state.kind == Kind::result)
                QCOMPARE(drawn, real.state.text);
            // A state with words of its own is announced in full, even where a shorter form is
            // drawn. States without any use the built-in announcement and are left out here.
            if (!real.state.text.isEmpty())
                QCOMPARE(pill.view.accessibilityAnnouncement(), real.state.text);
            ++notices;
            whole += drawn == real.state.text;
        }
        // Guards the loop itself: if the list came out nearly empty, the checks inside would pass
        // without proving much.
        QVERIFY(notices > 150);
        // Without this, a view that always drew a shorter form would pass whenever that form held
        // the reason.
        QVERIFY(whole > 10); // short notices are not replaced
    }

    void liveTailKeepsTheNewestWords()
    {
        Pill pill;
        pill.view.resize(340, 38);
        pill.controller.show(State::recording(Hotkey::rightControl));
        pill.controller.model().setLiveTail(
            QStringLiteral("one two three four five six seven eight nine ten eleven twelve "
                           "thirteen fourteen fifteen sixteen seventeen eighteen"));
        const HUDView::Layout layout = pill.view.layout();
        // Eighteen words would fill more than the pill. The text is held to 260 of the 340 points,
        // so the other items keep some room.
        QVERIFY(layout.status.width() <= 260);
        // Words are added at the end, so the cut has to fall on the left, where the oldest ones
        // are.
        QCOMPARE(layout.statusText->elide, Qt::ElideLeft);
    }

    void errorActions()
    {
        Pill pill;
        FakePermissionProbe probe;
        probe.grantAll();
        probe.link.explanation = QStringLiteral("Choose a microphone in the sound settings.");
        // Set before the first click, so that the button reaches the recording probe and not the
        // desktop's settings.
        pill.view.setPermissionProbe(&probe);
        pill.view.resize(330, 38);

        pill.controller.show(State::failure(State::HUDError::timeout));
        QCOMPARE(pill.view.actionButton()->text(), QStringLiteral("Try again"));
        // The spy stays in place until the end of the test. The count is still 1 after the
        // microphone button is clicked, which shows that this button does not ask for another
        // transcription.
        QSignalSpy retry(&NotificationHub::instance(), &NotificationHub::retryTranscription);
        pill.view.actionButton()->click();
        QCOMPARE(retry.size(), 1);
        QCOMPARE(pill.controller.model().state(), State::failure(State::HUDError::timeout)); // the pill stays

        pill.controller.show(State::failure(State::HUDError::microphone));
        QCOMPARE(pill.view.actionButton()->text(), QStringLiteral("Sound settings"));
        QSignalSpy explained(&pill.view, &HUDView::settingsExplanationShown);
        pill.view.actionButton()->click();
        // The probe could open the settings, so the click leads there and no explanation is shown.
        QCOMPARE(probe.opened, QList<Permission>{Permission::microphone});
        QCOMPARE(explained.size(), 0);
        QCOMPARE(retry.size(), 1);

        probe.opens = false; // no settings program on this desktop
        pill.view.actionButton()->click();
        QCOMPARE(explained.size(), 1);
        QCOMPARE(explained.first().first().toString(), QStringLiteral("Choose a microphone in the sound settings."));
        // The explanation may come up as a message box, a window of its own. Any such box is
        // closed here so that it does not stay open during later tests.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QMessageBox"))
                w->close();
    }

    void progressLine()
    {
        Pill pill;
        pill.controller.show(State::cleaning());
        // Read straight after the state is shown, without waiting: a pill that is not on screen
        // has its final values at once.
        QCOMPARE(pill.view.progressFraction(), 0.84);
        QCOMPARE(pill.view.progressOpacity(), 1.0);
        pill.controller.show(State::recording(Hotkey::f5));
        QCOMPARE(pill.view.progressOpacity(), 0.0);
    }

    void frameIntervals_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("reduce");
        // Milliseconds between frames: 16 is about 60 frames a second, 33 about 30, 50 is 20. An
        // interval of 0 means no steady frames. With reduced motion the recording falls to 10 a
        // second, cleaning to about one, and the result needs none.
        QTest::addColumn<int>("interval");
        QTest::newRow("recording") << State::recording(Hotkey::f5) << false << 33;
        QTest::newRow("result") << State::result("x") << false << 16;
        QTest::newRow("transcribing") << State::transcribing() << false << 50;
        QTest::newRow("too short") << State::tooShort() << false << 50;
        QTest::newRow("error") << State::failure(State::HUDError::timeout) << false << 0;
        QTest::newRow("recording, still") << State::recording(Hotkey::f5) << true << 100;
        QTest::newRow("cleaning, still") << State::cleaning() << true << 900;
        QTest::newRow("result, still") << State::result("x") << true << 0;
    }
    void frameIntervals()
    {
        QFETCH(State, state);
        QFETCH(bool, reduce);
        QFETCH(int, interval);
        Pill pill(reduce);
        pill.controller.show(state);
        QCOMPARE(pill.view.frameInterval(), interval);
    }

    void frameTicksRepaintOnlyTheGlyph_data()
    {
        QTest::addColumn<State>("state");
        QTest::newRow("transcribing") << State::transcribing();
        QTest::newRow("cleaning") << State::cleaning();
        QTest::newRow("too short") << State::tooShort();
    }
    void frameTicksRepaintOnlyTheGlyph()
    {
        // While the engine works the pill keeps moving, but each frame repaints just the glyph:
        // the capsule, the texts and the progress line are drawn again only when they change.
        QFETCH(State, state);
        Pill pill;
        // As wide as the state asks, so the window clips nothing and a repaint of the whole pill
        // would have the full width.
        pill.view.resize(state.width(), 38);
        pill.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pill.view));
        pill.controller.show(state);
        // The spring and the progress line repaint more than the glyph while they move. The log
        // starts after them, or it would fill with larger areas.
        QTest::qWait(1200); // the width spring and the progress line settle

        struct PaintLog : QObject {
            QList<QRect> rects;
            // Notes the area of each paint event and returns false, so the event still reaches the
            // view and the pill is painted as usual.
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    rects.append(static_cast<QPaintEvent *>(event)->rect());
                return false;
            }
        } log;
        pill.view.installEventFilter(&log);
        // At 50 ms a frame, 400 ms has room for about 8 paints. The check below asks for 3, which
        // leaves a margin for a slow machine.
        QTest::qWait(400);
        pill.view.removeEventFilter(&log);

        QVERIFY(pill.view.isRedrawing());
        QVERIFY2(log.rects.size() >= 3, qPrintable(QString::number(log.rects.size())));
        // The glyph's area is rounded outwards to whole pixels and widened by 4 on each side, so a
        // repaint with a small margin around the strokes is accepted.
        const QRect glyph = pill.view.layout().glyph.toAlignedRect().adjusted(-4, -4, 4, 4);
        for (const QRect &rect : log.rects) {
            QVERIFY2(
                glyph.contains(rect),
                qPrintable(
                    QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())));
            QVERIFY(rect.width() < pill.view.width());
        }
    }

    void errorGlyphFinishesItsMorph()
    {
        Pill pill;
        pill.view.resize(330, 38);
        pill.view.show();
        pill.controller.show(State::failure(State::HUDError::microphone));
        QVERIFY(pill.view.isRedrawing()); // morphing into the broken line
        // The jump takes the fake clock past the end of the morph. The view finds that out at its
        // next real frame, so the check after it retries for up to a second.
        pill.clock.advance(std::chrono::milliseconds(700));
        QTRY_VERIFY_WITH_TIMEOUT(!pill.view.isRedrawing(), 1000); // settled: drawn only on changes
        pill.controller.show(State::recording(Hotkey::f5));
        QVERIFY(pill.view.isRedrawing());
        // Coming from the recording, the error has a new morph to draw, so the frames start again.
        // Hiding the pill then stops them, though the fake clock has not moved past this morph.
        pill.controller.show(State::failure(State::HUDError::timeout));
        QVERIFY(pill.view.isRedrawing());
        pill.view.hide();
        QVERIFY(!pill.view.isRedrawing());
    }

    void strokeColours()
    {
        // The second argument is the dark scheme. The wave and the flat line use the same wave
        // colour, while the tick, the coil and the broken line have colours of their own.
        QCOMPARE(HUDView::glyphStrokeColor(HUDShape::wave, true), Palette::waveDark());
        QCOMPARE(HUDView::glyphStrokeColor(HUDShape::flat, false), Palette::waveLight());
        QCOMPARE(HUDView::glyphStrokeColor(HUDShape::tick, true), Palette::accentDark());
        QCOMPARE(HUDView::glyphStrokeColor(HUDShape::coil, false), QColor(181, 118, 60));
        QCOMPARE(HUDView::glyphStrokeColor(HUDShape::broken, false), Palette::alertRed());
    }

    void drawsTheTickInAccent_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }
    void drawsTheTickInAccent()
    {
        QFETCH(bool, dark);
        const double W = 60, H = 38;
        const QImage image = renderGlyph(settled(HUDShape::tick, Kind::result, dark), W, H, 0);
        const QColor accent = HUDView::accent(dark);
        // The middle is at x = 30, so the corner of the tick is at (28, 24). The sample sits 0.3
        // higher to fall inside the stroke.
        QVERIFY(sameColor(at(image, W / 2 - 2, 19 + 5 - 0.3), accent)); // the corner
        // From the corner the long leg rises at 45 degrees: 5 to the right and 5 up gives (33,
        // 19).
        QVERIFY(sameColor(at(image, W / 2 + 3, 19), accent)); // on the long leg
        // Straight above the corner, at (28, 15), the two legs have moved apart and the image must
        // be clear.
        QCOMPARE(qAlpha(at(image, W / 2 - 2, 19 - 4)), 0); // inside the V
        QCOMPARE(qAlpha(at(image, 5, 19)), 0); // nothing else
    }

    void drawsTheBrokenLineWithRedDots()
    {
        const double W = 34, H = 26;
        const QImage image = renderGlyph(settled(HUDShape::broken, Kind::error, false), W, H, 0);
        // The two halves leave the middle open, here x = 17 in a glyph 34 points wide.
        QCOMPARE(qAlpha(at(image, W / 2, 13.5)), 0); // the gap
        QVERIFY(sameColor(at(image, 4, 13), Palette::alertRed()));
        QVERIFY(sameColor(at(image, W - 4, 14), Palette::alertRed()));
        // The dots are wider than the line: red 1.3 above the inner end, where a bare line end has nothing.
        QVERIFY(qAlpha(at(image, W / 2 - 4, 13 - 1.3)) > 60);
        // The same shape without the error state has no dots. Comparing the same point, (13,
        // 11.7), in both images shows that the extra ink comes from the dot and not from a thick
        // or soft line.
        const QImage plain = renderGlyph(settled(HUDShape::broken, Kind::hidden, false), W, H, 0);
        QVERIFY(qAlpha(at(plain, W / 2 - 4, 13 - 1.3)) < qAlpha(at(image, W / 2 - 4, 13 - 1.3)));
    }

    void drawsTheFlatLineInWaveColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }
    void drawsTheFlatLineInWaveColour()
    {
        QFETCH(bool, dark);
        const QImage image = renderGlyph(settled(HUDShape::flat, Kind::cleaning, dark), 100, 38, 1000.0 / 150.0 * 0);
        // Far from the sweeping highlight (at t = 0 it is around x = −80 … 48), the line has the wave colour.
        const QRgb pixel = at(image, 90, 19);
        const QColor wave = dark ? Palette::waveDark() : Palette::waveLight();
        // The wave colour can be translucent, so the pixel is compared by its alpha, within 0.2 of
        // the colour's own, and not with the colour check that asks for more than 100.
        QVERIFY(qAlpha(pixel) > 60);
        const QColor seen = QColor::fromRgba(pixel);
        QVERIFY(std::abs(seen.alphaF() - wave.alphaF()) < 0.2);
        // The line runs at y = 19, so 9 points above it nothing may be drawn.
        QCOMPARE(qAlpha(at(image, 90, 10)), 0);
    }

    void cleaningHighlightSweeps()
    {
        const double W = 100;
        // At t with fmod(150 t, 260) − 80 = 50 the highlight centre is at x = 50.
        const double t = (50.0 + 80.0) / 150.0;
        const QImage image = renderGlyph(settled(HUDShape::flat, Kind::cleaning, true), W, 38, t);
        // The tolerance is wider than usual, 60 instead of 40, as the highlight blends into the
        // line's own colour.
        QVERIFY(sameColor(at(image, 50, 19), Palette::accentDark(), 60));
        // At 45 points from the centre of the highlight the line has to look different: another
        // colour, or clearly less opaque.
        QVERIFY(!sameColor(at(image, 95, 19), Palette::accentDark(), 30) || qAlpha(at(image, 95, 19)) < 200);
    }

    void midMorphIsOneContinuousLine()
    {
        // Starts from a glyph at rest and puts it back into a morph: the flat line is the old
        // shape, and the change began 50 ms before `now`.
        HUDView::GlyphInputs inputs = settled(HUDShape::broken, Kind::error, false);
        inputs.fromShape = HUDShape::flat;
        inputs.morphStart = inputs.now.addMSecs(-50); // p ≈ 0.456
        const QImage image = renderGlyph(inputs, 34, 26, 0);
        // x = 17 is where the finished broken line has its gap, so ink here shows that the halves
        // have not parted yet.
        QVERIFY(qAlpha(at(image, 17, 13.2)) > 100); // the gap is not open yet
    }

    void stillRecordingLightsDots()
    {
        Pill pill(true);
        pill.view.resize(340, 38);
        // Without the chip and the mode label the glyph has room for its full width: nine dots of
        // 4.8 with eight gaps of 6, which is 91.2.
        pill.controller.model().showChip = false;
        pill.controller.model().setModeLabel(QString());
        pill.controller.show(State::recording(Hotkey::rightControl));
        // A smoothed level of 0.5 lights 4.5 → 5 dots.
        while (pill.controller.model().smoothed() < 0.5)
            pill.controller.model().pushLevel(1.0);
        while (pill.controller.model().smoothed() > 0.5)
            pill.controller.model().pushLevel(0.0);
        const double smoothed = pill.controller.model().smoothed();
        // The level was pushed up to at least 0.5 and then let down until it was no longer above
        // it. At exactly 0.5, `lround(4.5)` gives 5; just below, it gives 4, so both are accepted.
        QVERIFY(std::lround(9 * smoothed) == 4 || std::lround(9 * smoothed) == 5);
        const HUDView::Layout layout = pill.view.layout();
        QCOMPARE(layout.glyph.width(), 9 * 4.8 + 8 * 6);
        const QImage image = pill.view.grab().toImage();
        // A grabbed image is in device pixels. On a screen with a scale of 2 it is 680 wide for
        // 340 points, and the samples below must move with it.
        const double scale = image.width() / 340.0;
        const long lit = std::lround(9 * smoothed);
        for (int i = 0; i < 9; ++i) {
            // The dots stand 4.8 + 6 = 10.8 apart, and 2.4 more reaches the middle of a dot. The
            // third one, i = 2, has its centre 24 points from the left of the glyph.
            const double cx = layout.glyph.left() + i * 10.8 + 2.4;
            const QColor seen = image.pixelColor(int(cx * scale), int(19 * scale));
            const QColor accent = HUDView::accent(false);
            // Lit dots are the full accent colour; the others are faded towards the background.
            const bool full = std::abs(seen.red() - accent.red()) < 20 && std::abs(seen.green() - accent.green()) < 20;
            // The lit dots have to be the first ones from the left, without a gap: with 4 lit, i =
            // 0 to 3 match the accent colour and i = 4 to 8 do not.
            QCOMPARE(full, i < lit);
        }
    }

    void everyStateRenders_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<bool>("dark");
        QTest::newRow("moving, light") << false << false;
        QTest::newRow("moving, dark") << false << true;
        QTest::newRow("still, light") << true << false;
        QTest::newRow("still, dark") << true << true;
    }
    void everyStateRenders()
    {
        QFETCH(bool, reduce);
        QFETCH(bool, dark);
        Pill pill(reduce, dark);
        pill.view.resize(420, 38);
        pill.controller.model().setModeLabel(QStringLiteral("Human"));
        // Gives the recording a history of loud levels, so its glyph has something to show besides
        // silence.
        for (int i = 0; i < 40; ++i)
            pill.controller.model().pushLevel(0.8);
        const QList<State> states{State::recording(Hotkey::rightCommand),
                                  State::result(QStringLiteral("Pasted")),
                                  State::failure(State::HUDError::microphone),
                                  State::transcribing(),
                                  State::cleaning(),
                                  State::tooShort()};
        for (const State &state : states) {
            pill.controller.show(state);
            // The clock moves before the grab, so the image shows the finished glyph and not the
            // shape of the state before it.
            pill.clock.advance(std::chrono::milliseconds(700)); // past the morph
            const QImage image = pill.view.grab().toImage();
            const HUDView::Layout layout = pill.view.layout();
            const double scale = image.width() / 420.0;
            // Something is drawn in the glyph's place besides the capsule's fill.
            const QColor fill = image.pixelColor(int((layout.capsule.left() + 20) * scale), int(4 * scale));
            // The search stops at the first pixel whose lightness is more than 40 away from the
            // fill, lighter or darker, so the same test works in both schemes. The fill is sampled
            // near the capsule's top edge, 4 points down, away from the middle line of the glyph.
            bool inked = false;
            for (int x = int(layout.glyph.left() * scale); x < int(layout.glyph.right() * scale) && !inked; ++x)
                for (int y = int(layout.glyph.top() * scale); y < int(layout.glyph.bottom() * scale) && !inked; ++y)
                    inked = std::abs(image.pixelColor(x, y).lightness() - fill.lightness()) > 40;
            QVERIFY2(inked, qPrintable(QStringLiteral("state %1").arg(int(state.kind))));
            LayoutAudit::Options options;
            options.minimumSize = false; // the pill's width follows its state, never the user
            options.focus = true;
            VERIFY_LAYOUT_WITH(&pill.view, QStringLiteral("pill state %1").arg(int(state.kind)), options);
        }
    }

    void renderedPillInDarkAndLight()
    {
        Pill pill;
        // 244 is the width of the "too short" pill, so the capsule fills the window and its
        // rounded corners meet the corners of the image.
        pill.view.resize(244, 38);
        pill.controller.show(State::tooShort());
        // The view keeps a pointer to this appearance, so a change to the flag shows in the next
        // grab without a new state.
        pill.appearance.dark = true;
        const QImage dark = pill.view.grab().toImage();
        pill.appearance.dark = false;
        const QImage light = pill.view.grab().toImage();
        const double scale = dark.width() / 244.0;
        // The capsule's fill: near black in dark, near white in light; the corners stay clear.
        QVERIFY(qGray(dark.pixel(int(30 * scale), int(8 * scale))) < 60);
        QVERIFY(qGray(light.pixel(int(30 * scale), int(8 * scale))) > 200);
        // The very first pixel lies outside the rounded corner, so the window behind the capsule
        // has to be transparent.
        QCOMPARE(qAlpha(dark.pixel(0, 0)), 0);
    }
};

QTEST_MAIN(TestHUDView)
#include "widget_test_hud_view.moc"
