/*
 * Answers destination checks from the public fields a test sets. probes() hands out callbacks that
 * read those fields at each call, so a change made midway, even by a hook, shows in the next
 * answer. The static helpers build values to put in them.
 */
#include "fake_destination_probes.h"

// The callbacks capture this object, so it must outlive them.
DestinationProbes FakeDestinationProbes::probes()
{
    DestinationProbes probes;
    probes.frontmostApplication = [this] {
        if (onFrontmostProbe)
            onFrontmostProbe();
        return frontmost;
    };
    probes.probeFocus = [this](qint32 processID) -> std::optional<DestinationFocus> {
        ++focusProbes;
        if (onFocusProbe)
            onFocusProbe();
        // Checked after the hook, which may switch applications; a mismatch leaves the queue
        // untouched.
        if (!frontmost || frontmost->processID != processID)
            return std::nullopt;
        if (!queuedFocus.isEmpty())
            return queuedFocus.takeFirst();
        return focus;
    };
    probes.isTrusted = [this] {
        ++trustChecks;
        return trusted;
    };
    // Counts the wait and returns at once, so retries cost no time.
    probes.wait = [this](std::chrono::milliseconds) { ++waits; };
    // Only the frontmost process can be reported inaccessible.
    probes.isAccessible
        = [this](qint32 processID) { return !frontmost || frontmost->processID != processID || accessible; };
    probes.textBeforeCaret = [this](const AccessibleElement &field) {
        caretAsks << field;
        return beforeCaret;
    };
    return probes;
}

DestinationFocus FakeDestinationProbes::textField(const QString &window, const QString &field, const QString &service)
{
    DestinationFocus focus;
    focus.window = {service, window};
    focus.field = {service, field};
    focus.role = QStringLiteral("entry");
    focus.editable = true;
    focus.enabled = true;
    return focus;
}

DestinationApplication FakeDestinationProbes::application(const QString &bundleID, qint32 processID,
                                                          const QString &name)
{
    return {bundleID, processID, name};
}
