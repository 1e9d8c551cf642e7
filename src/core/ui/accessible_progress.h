#pragma once

#include <QString>

#include <optional>

class QWidget;

// A status line that tells how far a piece of work has got ("Downloading… 45%", "Transcribing
// audio: 1 of 3 parts done"). Assistive technology meets it as a progress bar named after the
// work, whose value is the share done, so that a screen reader presents the progress as it does a
// progress bar's, wherever the focus is. The line's text is its description. A renamed label is
// neither presented nor quiet: each new text would be told; here only the value is, at most twice
// a second (the first and the last value at once). A bar drawn by hand is told the same way.
namespace AccessibleProgress {

// The least time between two values told.
constexpr int toldEveryMs = 500;

// Makes `widget` such a line or bar, named `name` ("Speech model download"); with no name given
// it keeps its own accessible name.
void attach(QWidget *widget, const QString &name = {});

// The share done in percent, 0 to 100; none while the line tells no share (its value is then 0).
void setValue(QWidget *widget, std::optional<double> percent);

// The value told last, for tests.
std::optional<double> toldValue(const QWidget *widget);

} // namespace AccessibleProgress
