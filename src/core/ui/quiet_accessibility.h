#pragma once

#include <QAccessible>

// While it lives, nothing is told to assistive technology. For what Qt tells that no one could use
// and that costs a screen reader a round of questions each: making a large part of a window away
// from the screen (every name set and state changed of hundreds of new widgets, which keep it from
// answering the keys for seconds; the part is told when it is shown), or a caret a text field
// places while it takes the focus, told before the focus. Nests.
class QuietAccessibility {
public:
    QuietAccessibility();
    ~QuietAccessibility();
    QuietAccessibility(const QuietAccessibility &) = delete;
    QuietAccessibility &operator=(const QuietAccessibility &) = delete;

private:
    QAccessible::UpdateHandler m_previous = nullptr;
    bool m_outermost = false;
};
