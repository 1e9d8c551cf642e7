#pragma once

#include <QtGlobal>

#include <limits>

// Word and event counts come from files a user can edit by hand; a sum of such numbers stops at
// the ends of the 64-bit range instead of wrapping round to a count of the other sign.
inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}
