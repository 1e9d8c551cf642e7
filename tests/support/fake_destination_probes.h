#pragma once

#include "dictation/dictation_destination.h"

#include <QList>
#include <QString>

#include <functional>

// A desktop for destination checks: the test sets what is frontmost, what has the focus and
// whether accessibility is trusted; focus answers can be queued to fail first.
class FakeDestinationProbes {
public:
    std::optional<DestinationApplication> frontmost;
    std::optional<DestinationFocus> focus;
    bool trusted = true;
    // Focus answers to give before `focus`, one per probe (absent: the probe fails).
    QList<std::optional<DestinationFocus>> queuedFocus;
    int focusProbes = 0;
    // Runs inside each focus probe, before it answers (the probe blocks the main thread as a
    // real one does while the other application replies).
    std::function<void()> onFocusProbe;
    // Runs inside each lookup of the application in front, before it answers.
    std::function<void()> onFrontmostProbe;
    int waits = 0;
    int trustChecks = 0;
    // Whether the application in front is on the accessibility bus at all.
    bool accessible = true;
    // What the focused field says is before its caret (absent: it does not tell), and the
    // fields asked.
    std::optional<QString> beforeCaret;
    QList<AccessibleElement> caretAsks;

    DestinationProbes probes();

    // A focused, editable, enabled text field of a window.
    static DestinationFocus textField(const QString &window = QStringLiteral("/window"),
                                      const QString &field = QStringLiteral("/field"),
                                      const QString &service = QStringLiteral(":1.7"));
    static DestinationApplication application(const QString &bundleID, qint32 processID,
                                              const QString &name = QStringLiteral("Editor"));
};
