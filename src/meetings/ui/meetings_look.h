#pragma once

#include "core/ui/look.h"

#include <QColor>
#include <QFont>
#include <QString>

class QIcon;
class QLabel;
class QWidget;

namespace MeetingsStyle {

// The style sheet of the whole meetings view in one look: colours by role (see setRole).
QString styleSheet(const Look &look);

// Marks a widget with a style role ("secondary", "accent", "positive", "error", "card",
// "outlinedCard", "prominent", "destructive", "link", "caption"...) and restyles it.
void setRole(QWidget *widget, const QString &role);
// A ring in the accent of the view's appearance around `control` while it has the keyboard
// focus: the style sheet's flat buttons and rows draw no focus frame of their own.
void ringOnFocus(QWidget *control, double radius = 6);
// Sets a boolean style property and restyles the widget when it changed.
void setFlag(QWidget *widget, const char *name, bool value);
// A small caption in capitals ("MEETING NOTES"): 10 px semibold, letter tracking, secondary ink.
QLabel *caption(const QString &text, QWidget *parent, double tracking = 1.4);
// A label that shows its text as plain text.
QLabel *plainLabel(const QString &text, QWidget *parent, double size, const QString &role = {},
                   QFont::Weight weight = QFont::Normal);
// The icon of a platform symbol name, from the desktop's icon theme.
QIcon symbolIcon(const QString &symbol);
// A one-character glyph that stands for a symbol where the window draws it as text.
QString symbolGlyph(const QString &symbol);

} // namespace MeetingsStyle
