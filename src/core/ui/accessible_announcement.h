#pragma once

#include <QString>

class QWidget;

// Presents a text to screen readers without moving the keyboard focus: a state change, an outcome
// or a failure the user must hear while working in another window. Qt's AT-SPI bridge drops alert
// events, and a screen reader keeps quiet about a renamed label that has no focus; what it does
// speak, wherever the focus is, is a notification that appears. So each text appears as a small
// notification object of `context`'s window (or, when that window is hidden, of a window on
// screen; with no window on screen the text is dropped), named with the text and drawing nothing.
namespace AccessibleAnnouncement {

enum class Urgency {
    Polite, // waits until the text before it had a moment to be heard; a newer polite text
            // replaces one still waiting
    Assertive, // at once, and drops a polite text still waiting
};

// `text` is said as spokenForm(text) gives it.
void announce(QWidget *context, const QString &text, Urgency urgency = Urgency::Polite);

// A shown text as it is read out: without the symbols drawn for the eye (a check mark, a warning
// sign, a dot, a text cursor, arrows), a dash, an arrow or a dot between two parts read as a pause.
QString spokenForm(const QString &text);

} // namespace AccessibleAnnouncement
