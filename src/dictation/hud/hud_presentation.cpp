/*
 * Maps a pill state to its texts, progress and redraw rate through functions that keep no state of
 * their own. Most depend on the kind alone; statusText() also weighs the elapsed time, the limit
 * and the live words, so its answer changes during a take and has to be asked for again as time
 * passes. Visible and spoken wordings are chosen separately and can differ for the same state.
 */
#include "dictation/hud/hud_presentation.h"

#include "platform/push_to_talk_key_naming.h"

#include <algorithm>
#include <cmath>

namespace HUDPresentation {

namespace {

using Kind = State::Kind;
using HUDError = State::HUDError;

const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

} // namespace

double secondsSinceReferenceDate(const QDateTime &time)
{
    // Keeps milliseconds as the fraction; times before the reference date come out negative.
    return referenceDate().msecsTo(time) / 1000.0;
}

QString formatClock(double seconds)
{
    // Minutes are not folded into hours: 75.8 gives "1:15" and 3600 gives "60:00".
    const qint64 s = qint64(std::trunc(seconds));
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

QString chipSymbol(Hotkey key)
{
    return PushToTalkKeyNaming::shared().chipLabel(key);
}

QString actionTitle(HUDError error)
{
    switch (error) {
    case HUDError::microphone:
        return QStringLiteral("Sound settings");
    case HUDError::timeout:
        return QStringLiteral("Try again");
    }
    return {};
}

QString accessibilityAnnouncement(const State &state)
{
    switch (state.kind) {
    case Kind::recording:
        return QStringLiteral("Dictation on — listening.");
    case Kind::result:
        return state.text;
    case Kind::error:
        if (!state.text.isEmpty())
            return state.text; // a known cause says itself
        // Reached only without a message of its own; the standard wording here is fuller than the
        // one statusText() fits into the pill.
        return state.error == HUDError::microphone ? QStringLiteral("Microphone unavailable — dictation stopped.")
                                                   : QStringLiteral("Transcription took too long.");
    case Kind::hidden:
        return QString();
    case Kind::transcribing:
        return QStringLiteral("Transcribing.");
    case Kind::cleaning:
        return QStringLiteral("Cleaning up.");
    case Kind::tooShort:
        return QStringLiteral("Too short — hold a moment longer.");
    }
    return {};
}

bool announcedAtOnce(Kind kind)
{
    switch (kind) {
    case Kind::recording:
    case Kind::transcribing:
    case Kind::cleaning:
    case Kind::hidden:
        return false;
    case Kind::result:
    case Kind::error:
    case Kind::tooShort:
        break;
    }
    // An outcome or a failure is heard at once: the pill shows it for a moment only, and the
    // user waits for it.
    return true;
}

std::optional<double> progressFraction(Kind kind)
{
    // Fixed stages, not measured progress: the line jumps from 0.45 to 0.84 to full. Recording,
    // errors, too-short and hidden have no line.
    switch (kind) {
    case Kind::transcribing:
        return 0.45;
    case Kind::cleaning:
        return 0.84;
    case Kind::result:
        return 1.0;
    default:
        return std::nullopt;
    }
}

int frameInterval(Kind kind, bool reduceMotion)
{
    // Reduced motion slows the waveform to 10 redraws a second and the working states to about
    // one; outcomes are then redrawn only on changes.
    if (reduceMotion) {
        switch (kind) {
        case Kind::recording:
            return 100;
        case Kind::transcribing:
        case Kind::cleaning:
            return 900;
        default:
            return 0;
        }
    }
    switch (kind) {
    case Kind::recording:
        return recordingFrameInterval;
    case Kind::result:
        return fullFrameInterval;
    case Kind::transcribing:
    case Kind::cleaning:
    case Kind::tooShort:
        return 50;
    default:
        return 0;
    }
}

std::optional<StatusText> statusText(const State &state, double elapsed, double maxSeconds, const QString &liveTail)
{
    switch (state.kind) {
    case Kind::recording: {
        // The order of the checks below is their priority: the countdown beats the live words, and
        // these beat the clock. With a limit of 300 s the countdown begins at 270 s, and at 275 s
        // it reads "0:25 left". An overrun stays at "0:00 left", and a limit of 30 s or less
        // counts down from the start.
        const double remaining = maxSeconds - elapsed;
        if (remaining <= 30)
            return StatusText{formatClock(std::max(0.0, remaining)) + QStringLiteral(" left"),
                              12,
                              bold,
                              Ink::warning,
                              true,
                              Qt::ElideRight,
                              0};
        // Once there are live words, neither "Keep going" nor the running clock appears.
        if (!liveTail.isEmpty())
            // Cut at the start so the newest words stay visible.
            return StatusText{liveTail, 12.5, regular, Ink::ink, false, Qt::ElideLeft, 260};
        if (elapsed < 0.9)
            return StatusText{QStringLiteral("Keep going"), 12, semibold, Ink::accent, false, Qt::ElideRight, 0};
        // Has to come before the test for 20 s, which would also match and keep the larger clock
        // from ever showing.
        if (elapsed >= 60)
            return StatusText{formatClock(elapsed), 14, semibold, Ink::ink, true, Qt::ElideRight, 0};
        if (elapsed >= 20)
            return StatusText{formatClock(elapsed), 12, regular, Ink::secondary, true, Qt::ElideRight, 0};
        // Between 0.9 s and 20 s without live words, nothing is written beside the waveform.
        return std::nullopt;
    }
    case Kind::result:
        return StatusText{state.text, 12.5, regular, Ink::ink, false, Qt::ElideRight, 0};
    case Kind::error:
        // A message that names the cause wins over the standard text of the error.
        return StatusText{!state.text.isEmpty()                     ? state.text
                              : state.error == HUDError::microphone ? QStringLiteral("No microphone.")
                                                                    : QStringLiteral("Took too long — audio kept."),
                          12,
                          regular,
                          Ink::ink,
                          false,
                          Qt::ElideRight,
                          0};
    case Kind::transcribing:
        return StatusText{QStringLiteral("Transcribing"), 12, regular, Ink::secondary, false, Qt::ElideRight, 0};
    case Kind::cleaning:
        return StatusText{QStringLiteral("Polishing"), 12, regular, Ink::secondary, false, Qt::ElideRight, 0};
    case Kind::tooShort:
        return StatusText{QStringLiteral("Hold a moment longer"), 12, regular, Ink::ink, false, Qt::ElideRight, 0};
    case Kind::hidden:
        break;
    }
    return std::nullopt;
}

} // namespace HUDPresentation
