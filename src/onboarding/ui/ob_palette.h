#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// The eight colours every onboarding view draws with, for one colour scheme.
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
    // The palette of the window `widget` sits in (its "obDark" property names the scheme).
    static OBPalette of(const QWidget *widget);
    static bool isDark(const QWidget *widget);
    QColor role(const QString &name) const;
};

namespace OB {
// A font of `px` pixels (the sizes these windows are drawn for) and a weight.
QFont font(double px, int weight = 400, bool monospace = false);
// Colours every QLabel below `root` by its "obRole" property (ink, ink2, ink3, accent,
// positive, …) and repaints the rest.
void applyRoles(QWidget *root);
} // namespace OB
