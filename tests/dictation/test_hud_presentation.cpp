/*
 * Checks the rules that turn a HUD state into what is seen and heard: status text with its ink and
 * size, key chips, progress, frame intervals, error wording and announcements. The rules are
 * called as plain functions of the state, elapsed time, time limit and live words, so no window,
 * clock or model is needed. Most checks are tables in which each row is one case. The recording
 * rows matter most, because several texts compete for the same place and their order of precedence
 * is fixed there.
 */
#include "dictation/hud/hud_presentation.h"

#include <QtTest>

// Lets QtTest store the state in a table column of stateRules_data(). It has to stand at global
// scope, ahead of the first use.
Q_DECLARE_METATYPE(HUDControllerState)

namespace {

using State = HUDControllerState;
using Kind = HUDControllerState::Kind;
using Ink = HUDPresentation::Ink;

} // namespace

class TestHUDPresentation : public QObject {
    Q_OBJECT

private slots:
    void recordingText_data()
    {
        // Numbers for the double columns need a decimal point, because QtTest checks the type of
        // each value; plain string literals are accepted for QString columns.
        QTest::addColumn<double>("maxSeconds");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ink");
        QTest::addColumn<double>("size");
        QTest::newRow("just started") << 300.0 << 0.5 << ""
                                      << "Keep going" << int(Ink::accent) << 12.0;
        // Between the opening hint and the clock no status is given at all. The empty text marks
        // that, and the ink and size of this row are not read.
        QTest::newRow("waveform has the room") << 300.0 << 5.0 << ""
                                               << "" << -1 << 0.0;
        QTest::newRow("after 20 s") << 300.0 << 25.0 << ""
                                    << "0:25" << int(Ink::secondary) << 12.0;
        QTest::newRow("after a minute") << 300.0 << 75.0 << ""
                                        << "1:15" << int(Ink::ink) << 14.0;
        // 30.4 s are left, still above the 30 s mark, so the clock stays and rounds 269.6 down to
        // 4:29.
        QTest::newRow("31 s left") << 300.0 << 269.6 << ""
                                   << "4:29" << int(Ink::ink) << 14.0;
        // Exactly 30 s left already counts down, and the text switches from time spent to time
        // left.
        QTest::newRow("30 s left") << 300.0 << 270.0 << ""
                                   << "0:30 left" << int(Ink::warning) << 12.0;
        // Past the limit the remaining time is held at 0 instead of turning negative.
        QTest::newRow("over time") << 300.0 << 301.0 << ""
                                   << "0:00 left" << int(Ink::warning) << 12.0;
        // With a limit of 20 s less than 30 s are left from the start, so the countdown also wins
        // over the opening hint.
        QTest::newRow("short limit counts down at once") << 20.0 << 0.0 << ""
                                                         << "0:20 left" << int(Ink::warning) << 12.0;
        QTest::newRow("live words beat the clock") << 300.0 << 200.0 << "hello there"
                                                   << "hello there" << int(Ink::ink) << 12.5;
        // With 10 s left the warning must not be hidden by text that is still arriving.
        QTest::newRow("countdown beats live words") << 300.0 << 290.0 << "hello"
                                                    << "0:10 left" << int(Ink::warning) << 12.0;
    }
    void recordingText()
    {
        QFETCH(double, maxSeconds);
        QFETCH(double, elapsed);
        QFETCH(QString, tail);
        QFETCH(QString, text);
        QFETCH(int, ink);
        QFETCH(double, size);
        const auto status
            = HUDPresentation::statusText(State::recording(Hotkey::rightControl), elapsed, maxSeconds, tail);
        if (text.isEmpty()) {
            // Tests the optional itself: no status is not the same as a status with an empty text.
            QVERIFY(!status);
            return;
        }
        QVERIFY(status);
        QCOMPARE(status->text, text);
        QCOMPARE(int(status->ink), ink);
        QCOMPARE(status->size, size);
        // Only the row whose live words are really shown gets here; the countdown row has words
        // too, but its text differs.
        if (!tail.isEmpty() && text == tail) {
            // Cutting on the left keeps the newest words in view as the text outgrows its width.
            QCOMPARE(status->elide, Qt::ElideLeft);
            QCOMPARE(status->maxWidth, 260.0);
        }
    }

    void formatClock_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Fractions are cut off, not rounded, so the clock never runs ahead of the time spent.
        QTest::newRow("27.9") << 27.9 << "0:27";
        QTest::newRow("65") << 65.0 << "1:05";
        // Seconds are padded to two digits, minutes are not padded.
        QTest::newRow("600") << 600.0 << "10:00";
        QTest::newRow("0") << 0.0 << "0:00";
    }
    void formatClock()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(HUDPresentation::formatClock(seconds), text);
    }

    void chipSymbols()
    {
        // The chip names the key without its side, so left and right give the same text.
        QCOMPARE(HUDPresentation::chipSymbol(Hotkey::rightCommand), QStringLiteral("Super"));
        QCOMPARE(HUDPresentation::chipSymbol(Hotkey::leftCommand), QStringLiteral("Super"));
        QCOMPARE(HUDPresentation::chipSymbol(Hotkey::leftOption), QStringLiteral("Alt"));
        QCOMPARE(HUDPresentation::chipSymbol(Hotkey::rightControl), QStringLiteral("Ctrl"));
        QCOMPARE(HUDPresentation::chipSymbol(Hotkey::fn), QStringLiteral("fn"));
        QCOMPARE(HUDPresentation::chipSymbol(Hotkey::f10), QStringLiteral("F10"));
    }

    // Each state's progress line, how its words are given to a screen reader and how often its
    // glyph moves, with and without reduced motion.
    void stateRules_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<double>("progress"); // -1: no line
        QTest::addColumn<bool>("atOnce");
        // Hidden gives 0, so 0 stands for no frames. It must not be passed to a QTimer as it is,
        // since a zero interval fires on every turn of the event loop.
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("reducedFrames");
        QTest::newRow("hidden") << State::hidden() << -1.0 << false << 0 << 0;
        // Reduced motion slows this glyph from 33 to 100 instead of stopping it, and does the same
        // to the two waiting states, from 50 to 900.
        QTest::newRow("recording") << State::recording(Hotkey::f5) << -1.0 << false << 33 << 100;
        // The line grows from state to state: 0.45 here, 0.84 while cleaning and 1.0 for the
        // result.
        QTest::newRow("transcribing") << State::transcribing() << 0.45 << false << 50 << 900;
        QTest::newRow("cleaning") << State::cleaning() << 0.84 << false << 50 << 900;
        QTest::newRow("result") << State::result(QStringLiteral("Pasted")) << 1.0 << true << 16 << 0;
        // Announced at once like the result and the error: these end a take, whereas the states
        // before them are only steps on the way.
        QTest::newRow("too short") << State::tooShort() << -1.0 << true << 50 << 0;
        QTest::newRow("error") << State::failure(State::HUDError::microphone) << -1.0 << true << 0 << 0;
    }
    void stateRules()
    {
        QFETCH(State, state);
        QFETCH(double, progress);
        QFETCH(bool, atOnce);
        QFETCH(int, frames);
        QFETCH(int, reducedFrames);
        const std::optional<double> fraction = HUDPresentation::progressFraction(state.kind);
        // A missing fraction is mapped to -1, which no real fraction can equal.
        QCOMPARE(fraction.value_or(-1.0), progress);
        QCOMPARE(HUDPresentation::announcedAtOnce(state.kind), atOnce);
        QCOMPARE(HUDPresentation::frameInterval(state.kind, false), frames);
        QCOMPARE(HUDPresentation::frameInterval(state.kind, true), reducedFrames);
    }

    void errorTextsAndActions()
    {
        const State microphone = State::failure(State::HUDError::microphone);
        const State timeout = State::failure(State::HUDError::timeout);
        QCOMPARE(HUDPresentation::actionTitle(State::HUDError::microphone), QStringLiteral("Sound settings"));
        QCOMPARE(HUDPresentation::actionTitle(State::HUDError::timeout), QStringLiteral("Try again"));
        // The pill and the screen reader use different wording for the same error: a short text
        // here, a fuller sentence in the announcement below.
        QCOMPARE(HUDPresentation::statusText(microphone, 0, 300, {})->text, QStringLiteral("No microphone."));
        QCOMPARE(HUDPresentation::statusText(timeout, 0, 300, {})->text, QStringLiteral("Took too long — audio kept."));
        QCOMPARE(HUDPresentation::accessibilityAnnouncement(microphone),
                 QStringLiteral("Microphone unavailable — dictation stopped."));
        // A known cause says itself, on the pill and to a screen reader.
        const State known = State::failure(State::HUDError::timeout, QStringLiteral("Model missing"));
        QCOMPARE(HUDPresentation::statusText(known, 0, 300, {})->text, QStringLiteral("Model missing"));
        QCOMPARE(HUDPresentation::accessibilityAnnouncement(known), QStringLiteral("Model missing"));
        QVERIFY(HUDPresentation::accessibilityAnnouncement(State::hidden()).isEmpty());
        // Hidden has no status, so callers must check the optional before reading its text.
        QVERIFY(!HUDPresentation::statusText(State::hidden(), 0, 300, {}));
    }

    void referenceDate()
    {
        // Seconds count from the start of 2001 in UTC. With local time the result would shift by
        // the zone's offset, so the dates state UTC outright.
        QCOMPARE(HUDPresentation::secondsSinceReferenceDate(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
        QCOMPARE(HUDPresentation::secondsSinceReferenceDate(QDateTime(QDate(2001, 1, 1), QTime(0, 1, 30), Qt::UTC)),
                 90.0);
    }
};

// Needs no GUI application, since only values are compared. The moc include has to follow because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHUDPresentation)
#include "test_hud_presentation.moc"
