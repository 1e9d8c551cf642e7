#pragma once

#include <QString>

// The application whose rewrite mode the menu shows and edits.
struct RewriteAppTarget {
    QString bundleID; // desktop-entry id, never empty
    QString name; // display name, or the id when the application reports none
    qint32 processID = 0;
    bool lastActive = false; // offered because this program itself is in front

    bool operator==(const RewriteAppTarget &) const = default;
};
