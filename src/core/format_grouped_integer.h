#pragma once

#include <QString>

// A count for the user, in the current locale with its digit grouping (1,234,567 in US English).
// The locale is read on every call so that a change of region is followed without a restart.
QString formatGroupedInteger(qint64 value);
