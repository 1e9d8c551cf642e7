#pragma once

#include <QColor>
#include <QDebug>
#include <QFont>
#include <QStringList>

#include <functional>

class QWidget;

// Looks at a shown window as a user would and lists what they could not read or reach:
//  - a visible label whose text does not fit (wrapped: heightForWidth(width) > height;
//    single line: wider than the label);
//  - a visible widget reaching past its window, or sideways past the scroll viewport holding it;
//  - text under 4.5:1 contrast against the background actually drawn behind it (3:1 for large text),
//    the hints of empty fields included, and the text drawn by hand (`paintedText`);
//  - a focusable control that shows no visible change when it takes the keyboard focus.
// Every fault names the widget's object path and its text.
namespace LayoutAudit {

struct Options {
    // Moves the keyboard focus through the window's controls (text fields aside: their cursor
    // shows the focus, and leaving one may save it) and gives it back to the control that had it;
    // off unless asked for, as focusing a control may start what its focus handlers do.
    bool focus = false;
    // Also at the window's minimum size (then restored).
    bool minimumSize = true;
    // Also measures the text that rich-text labels and controls of the product's own drawing paint
    // in colours of their own, run by run as painted (see painted_text.h).
    bool paintedText = true;
    // Faults left to another change, each a piece of the fault's text; kept out of the result.
    QStringList knownFaults;
};

QStringList faults(QWidget *window, const Options &options = {});

// The faults at the window's current size and again at its minimum size (then restored).
QStringList faultsAtDefaultAndMinimumSize(QWidget *window, const Options &options = {});

// What `audit` finds at the window's current size and, where `atMinimum` and the window has a
// smaller minimum, again at that size (then restored), those marked with the size.
QStringList atDefaultAndMinimumSize(QWidget *window, bool atMinimum, const std::function<QStringList()> &audit);

// WCAG relative luminance of an opaque colour, 0 (black) to 1 (white).
double luminance(const QColor &c);
// WCAG contrast ratio of two opaque colours.
double contrastRatio(const QColor &a, const QColor &b);
// 18.66 px bold or 24 px and larger.
bool isLargeText(const QFont &font);
// "homePane/card/QLabel#wordCount"
QString objectPath(const QWidget *widget);

} // namespace LayoutAudit

// Fails the test with every fault of the window in this state, at its default and minimum size;
// the faults are logged one a line (a test failure's message is cut short).
#define VERIFY_LAYOUT(window, state) VERIFY_LAYOUT_WITH(window, state, LayoutAudit::Options())
#define VERIFY_LAYOUT_WITH(window, state, options)                                                                     \
    do {                                                                                                               \
        const QStringList vntLayoutFaults = LayoutAudit::faultsAtDefaultAndMinimumSize(window, options);               \
        for (const QString &vntFault : vntLayoutFaults)                                                                \
            qWarning().noquote() << QString(state) + QStringLiteral(": ") + vntFault;                                  \
        QVERIFY2(vntLayoutFaults.isEmpty(),                                                                            \
                 qPrintable(QStringLiteral("%1: %2 layout faults, listed above")                                       \
                                .arg(QString(state))                                                                   \
                                .arg(vntLayoutFaults.size())));                                                        \
    } while (false)

// The scheme check: a shown window, popup, menu or dialog against the colour scheme it should be
// drawn in. Its ground (the colour it paints most) belongs to the scheme, and every text on it
// reads at 4.5:1 (3:1 when large): the labels, buttons and fields the layout audit reads, and the
// text the toolkit paints by itself — a menu's entries, a list's rows, a header's titles —
// measured on the picture. Disabled controls and rows are left out, as they are for people; a
// menu's disabled entries are not, as a menu shows its status lines that way.
namespace LayoutAudit {

enum class Scheme { light, dark };

QStringList schemeFaults(QWidget *window, Scheme scheme);
// At the window's current size and again at its minimum size (then restored).
QStringList schemeFaultsAtDefaultAndMinimumSize(QWidget *window, Scheme scheme);

} // namespace LayoutAudit

#define VERIFY_SCHEME(window, state, scheme)                                                                           \
    do {                                                                                                               \
        const QStringList vntSchemeFaults = LayoutAudit::schemeFaultsAtDefaultAndMinimumSize(window, scheme);          \
        for (const QString &vntFault : vntSchemeFaults)                                                                \
            qWarning().noquote() << QString(state) + QStringLiteral(": ") + vntFault;                                  \
        QVERIFY2(vntSchemeFaults.isEmpty(),                                                                            \
                 qPrintable(QStringLiteral("%1: %2 scheme faults, listed above")                                       \
                                .arg(QString(state))                                                                   \
                                .arg(vntSchemeFaults.size())));                                                        \
    } while (false)
