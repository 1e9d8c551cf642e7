#pragma once

#include "dictation/hud/hud_controller_state.h"
#include "platform/hotkey.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the status pill says and how it moves in each state, apart from how it is drawn: the
// status line and its look, the words read out, the error action's title, the progress line and
// how often the glyph is redrawn.
namespace HUDPresentation {

using State = HUDControllerState;

// The ink a status text is drawn in; the view turns it into a colour of its appearance.
enum class Ink { ink, secondary, accent, warning };

// Font weights as the toolkit numbers them.
enum Weight { regular = 400, semibold = 600, bold = 700 };

// A status text with the look it is drawn in.
struct StatusText {
    QString text;
    double size = 12;
    int weight = regular;
    Ink ink = Ink::ink;
    bool monospacedDigits = false;
    Qt::TextElideMode elide = Qt::ElideRight;
    double maxWidth = 0; // 0: no limit of its own
    bool operator==(const StatusText &) const = default;
};

// The status text of `state`, `elapsed` seconds into a take of at most `maxSeconds`, with the
// live transcript's newest words; none where the glyph has the room to itself.
std::optional<StatusText> statusText(const State &state, double elapsed, double maxSeconds, const QString &liveTail);
// "m:ss", whole seconds cut off.
QString formatClock(double seconds);
// The label of the held key's chip.
QString chipSymbol(Hotkey key);
// The title of an error's action button.
QString actionTitle(State::HUDError error);
// What a screen reader says for `state`; empty for none.
QString accessibilityAnnouncement(const State &state);
// Whether a state's announcement is given at once (outcomes and failures) rather than politely
// (progress).
bool announcedAtOnce(State::Kind kind);
// How far the progress line stands in a state; none: no line.
std::optional<double> progressFraction(State::Kind kind);
// The glyph's redraw interval while it moves at full rate, in milliseconds.
inline constexpr int fullFrameInterval = 16;
// The waveform while recording: its levels arrive every 20 ms, and 30 frames a second keep its
// ripple smooth for half the main thread's work of 60 (the key and the audio wait for that thread).
inline constexpr int recordingFrameInterval = 33;
// How often the glyph is redrawn in a state, in milliseconds; 0: only on changes.
int frameInterval(State::Kind kind, bool reduceMotion);
// Seconds since 2001-01-01 00:00 UTC, the glyph's time axis.
double secondsSinceReferenceDate(const QDateTime &time);

} // namespace HUDPresentation
