#pragma once

#include <QColor>
#include <QString>

class QWidget;

// The eight colours every onboarding view draws with, for one colour scheme: the onboarding's
// names for tokens of the shared look.
struct OBPalette {
    QColor ground;
    QColor card;
    QColor hairline;
    QColor ink;
    QColor ink2;
    QColor ink3;
    QColor accent;
    QColor onAccent;

    static OBPalette forScheme(bool dark);
    // The palette of the window `widget` sits in (the scheme its window is marked with).
    static OBPalette of(const QWidget *widget);
    static bool isDark(const QWidget *widget);
    QColor role(const QString &name) const;
};

namespace OB {
// Colours every QLabel below `root` by its "obRole" property (ink, ink2, ink3, accent,
// positive, …) and repaints the rest.
void applyRoles(QWidget *root);
} // namespace OB
