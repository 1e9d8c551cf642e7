#pragma once

#include "dictation/dictation_destination.h"

#include <QStringList>

// The status pill has one line of a fixed width, too short for most notices that say why a
// result waits. These are the notice's shorter forms, fullest first: the pill shows the notice
// when it fits, else the first of these that does; the notice itself stays with the result
// (Review results) and is what screen readers announce.
namespace ResultNotice {

enum class Outcome { dispatched, untouched, refused };

// What follows the label in the notice of a delivery.
QString suffix(Outcome outcome, DestinationFailure failure, bool copied);

// `label` is the first words of the notice as the run chose them (a rewrite mode, "Raw
// transcript", a cleanup failure's title followed by " — raw transcript"...). The last form is
// short enough for the pill whatever the label and the outcome.
QStringList shorterForms(const QString &label, Outcome outcome, DestinationFailure failure, bool copied);

} // namespace ResultNotice
