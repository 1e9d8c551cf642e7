#pragma once

#include <QColor>

class QWidget;

// The design tokens of every window in one colour scheme: the colour of each role, taken from the
// shared palette. A window marks its root with the scheme it is drawn in, and the widgets below it
// read the tokens of that scheme, so a change of scheme is one mark and one repaint.
struct Look {
    bool dark = false;

    QColor ink;
    QColor secondaryInk;
    // A shade darker than the secondary ink in light: it also reads on a selected row's accent tint.
    QColor secondaryInkOnTint;
    QColor tertiaryInk;
    QColor accent;
    // Text on the accent: white on the deep light accent, near-black on the bright dark one.
    QColor onAccent;
    // The fill of a button titled in white: the accent's hue, dark enough for its title to read.
    QColor filledButton;
    QColor positive;
    QColor destructive;
    // Error and notice text on the window's ground.
    QColor errorInk;

    QColor hairline; // white 9 % / black 8 %: rules and card borders
    QColor faintHairline; // 7 %: rules between the cards of the first-run windows
    QColor quietFill; // white 6 % / black 5 %: fields, chips, notice cards
    QColor faintFill; // white 4 % / black 3.5 %: the cards of the first-run windows
    QColor cardFill;
    QColor sidebarBackground;
    QColor contentBackground;

    static Look of(bool dark);

    // Records on a window's root which scheme it is drawn in.
    static void mark(QWidget *root, bool dark);
    // The scheme of the nearest marked widget at or above `widget`; light where none is marked.
    static bool isDark(const QWidget *widget);
    static Look at(const QWidget *widget);
};
