#pragma once

#include "platform/destination_probes.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// How the focused field of an application is read from its accessibility tree, apart from the
// bus that carries the questions, so that the rules can be tried on trees of every toolkit's
// shape.
namespace AtspiFocusSearch {

// The AT-SPI state bits the rules read.
enum StateBit {
    stateActive = 1,
    stateEditable = 7,
    stateEnabled = 8,
    stateFocused = 12,
    stateSensitive = 24,
    stateShowing = 25,
    stateVisible = 30,
    stateReadOnly = 43,
};

struct States {
    quint64 bits = 0;
    bool has(StateBit bit) const { return (bits >> bit) & 1U; }
    static States of(std::initializer_list<StateBit> set);
};

// What the search asks of the tree; an absent answer is an element that could not be read.
struct Tree {
    std::function<std::optional<States>(const AccessibleElement &)> states;
    std::function<std::optional<QList<AccessibleElement>>(const AccessibleElement &)> children;
};

struct Limits {
    int elements = 1500;
    std::chrono::milliseconds budget{400};
};

// The focused element under the active windows among `windows` (an application's top levels),
// breadth first, through the elements on the screen (`showing`). GTK 4 marks nothing below its
// windows as showing, only as `visible`: where no element below a window says it is showing,
// those that are visible are searched instead. Where some do, the toolkit marks what is on the
// screen, and what is only visible is off it (scrolled out) and not entered. Elements that are
// neither, and those of other applications, are never entered nor taken for the focus. Where a
// focused element holds other focused ones (a focus proxy), the innermost is the answer.
// What a search came across, for the log where it found nothing.
struct SearchReport {
    int windows = 0; // top levels asked
    int activeWindows = 0;
    int visited = 0; // elements below them
    bool limitReached = false; // stopped by the limits before it had seen everything
};
std::optional<AccessibleElement> findFocused(const Tree &tree, const QList<AccessibleElement> &windows,
                                             const Limits &limits = {}, SearchReport *report = nullptr);

// The focused field as the destination checks see it, from the role name its toolkit gives, its
// role number and its states; absent when the element does not say it has the focus.
std::optional<DestinationFocus> describeField(const AccessibleElement &window, const AccessibleElement &field,
                                              const QString &roleName, std::optional<uint> role, const States &states);

} // namespace AtspiFocusSearch
