#pragma once

#include "dictation/dictation_destination.h"
#include "platform/desktop_capabilities.h"

#include <QString>
#include <QUuid>

// The words of a take's log lines ("app.vantelo.controller", info): which take, what was
// decided about its destination and how its text travels. Never the text itself.
namespace TakeLog {

// A take's short name in the log: the first eight hex digits of its identifier.
QString tag(const QUuid &take);

// "focus changed", "field not verified", "accessibility off".
QString failureName(DestinationFailure failure);

// The application, its id and process, without the window title.
QString application(const DictationDestination &destination);

// What the checks so far decided: "verified text field (entry)", "verified terminal",
// "unchecked", "refused: focus changed (… what exactly …)".
QString verdict(const DictationDestination &destination);

// How the paste keystroke reaches the focused application.
QString pasteRoute(DictationMechanisms::Paste paste);

} // namespace TakeLog
