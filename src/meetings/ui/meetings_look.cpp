/*
 * Supplies the meetings widgets with their colours, fonts, focus rings and symbols. Colours travel
 * by name: helpers put a "role" or a boolean flag on a widget as a dynamic property, and the
 * selectors in the generated style sheet match on it. Qt does not re-evaluate such selectors by
 * itself when a property changes, so a widget already styled has to go through setRole() or
 * setFlag(), while a new one can simply have the property set. Symbols come from two separate
 * tables, one for theme icons and one for text glyphs.
 */
#include "meetings/ui/meetings_look.h"

#include "core/ui/app_scheme.h"
#include "core/ui/app_style.h"
#include "core/ui/color_values.h"
#include "core/ui/focus_ring.h"
#include "core/ui/ui_font.h"

#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QStyle>

namespace MeetingsStyle {

// Fills a template by plain text replacement: each %name in it stands for a colour of the look. A
// new name needs its own replace() below, or it stays in the sheet as invalid text.
QString styleSheet(const Look &look)
{
    // The secondary ink that also reads on a selected row's accent tint.
    const QColor &secondary = look.secondaryInkOnTint;
    const auto rgba = [](const QColor &color, double opacity) { return styleSheetColor(withAlpha(color, opacity)); };
    // Black or white at low opacity, so the line shows on whatever background lies under it: a 9%
    // white veil in the dark scheme, 8% black in the light one.
    const QString hairline = look.dark ? rgba(Qt::white, 0.09) : rgba(Qt::black, 0.08);
    // Order matters among rules of equal weight. QPushButton:hover weighs as much as
    // QPushButton[role="link"], so the role rules stand after it and their "border: none" wins.
    // Selectors with an object name, such as QFrame#libraryRow, outweigh both.
    QString sheet = QStringLiteral(R"(
MeetingsView, MeetingsWindow, QDialog { background: %content; }
QWidget#detailColumn, QWidget#detailContent, QWidget#placeholder { background: %content; }
QWidget#sidebar, QWidget#libraryList { background: %sidebar; }
QScrollArea { background: transparent; border: none; }
QWidget#verticalRule { background: %rule; }
QWidget#divider { background: %hairline; }
QLabel { color: %ink; background: transparent; }
QLabel[role="secondary"], QLabel[role="caption"] { color: %secondary; }
QLabel[role="accent"] { color: %accent; }
QLabel[role="positive"] { color: %positive; }
QLabel[role="error"] { color: %destructive; }
QLabel[role="dot"] { background: %destructive; border-radius: 3px; }
TranscriptTextView { color: %ink; background: transparent; border: none; selection-background-color: %accent13; selection-color: %ink; }
TranscriptTextView[role="secondary"] { color: %secondary; }
QFrame[role="card"] { background: %card; border-radius: 12px; }
QFrame[role="outlinedCard"] { background: %card; border: 1px solid %outline12; border-radius: 12px; }
QFrame[role="symbolTile"] { background: %accent10; border-radius: 8px; }
QFrame#libraryRow { background: transparent; border-radius: 6px; }
QFrame#libraryRow[selected="true"] { background: %accent13; }
QPushButton, QToolButton { color: %ink; background: %card; border: 1px solid %boundary; border-radius: 6px; padding: 4px 10px; outline: none; }
QToolButton[popupMode="2"] { padding-right: 22px; }
QToolButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: right center; right: 8px; }
QPushButton:hover, QToolButton:hover { border-color: %accent; }
QPushButton:disabled, QToolButton:disabled { color: %disabled; border-color: %outline15; }
QPushButton[role="prominent"] { color: %onAccent; background: %accent; border: none; padding: 6px 10px; font-weight: 600; }
QPushButton[role="destructive"] { color: white; background: %destructive; border: none; padding: 6px 10px; font-weight: 600; }
QPushButton[role="prominent"]:disabled, QPushButton[role="destructive"]:disabled { background: %outline30; color: %disabled; }
QPushButton[role="link"] { color: %accent; background: transparent; border: none; padding: 0px; }
QPushButton[role="link"]:hover { text-decoration: underline; }
QPushButton[role="disclosure"] { color: %ink; background: transparent; border: none; padding: 0px; text-align: left; font-weight: 500; }
QPushButton[role="plainAction"] { color: %accent; background: transparent; border: none; padding: 2px 0px; }
QPushButton[role="plainAction"]:disabled { color: %disabled; }
QLineEdit#titleField { color: %ink; background: transparent; border: none; selection-background-color: %accent13; selection-color: %ink; }
QLineEdit#titleField:disabled { color: %secondary; }
QPlainTextEdit#notesEditor { color: %ink; background: %card; border: 1px solid %boundary; border-radius: 12px; padding: 9px; }
QCheckBox { color: %ink; spacing: 8px; }
QMenu { color: %ink; background: %card; border: 1px solid %outline30; padding: 4px 0px; }
QMenu::item { padding: 4px 20px 4px 24px; background: transparent; }
QMenu::item:selected { background: %accent13; }
QMenu::item:disabled { color: %disabled; }
QMenu::separator { height: 1px; background: %hairline; margin: 4px 8px; }
QMessageBox QLabel#qt_msgbox_informativelabel { min-width: 300px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: %outline35; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:vertical:hover { background: %outline55; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QProgressBar { background: %outline15; border: none; border-radius: 2px; }
QProgressBar::chunk { background: %accent; border-radius: 2px; }
)");
    // Where a control's edge is: 3:1 on the window and the cards, in either scheme.
    sheet.replace(QStringLiteral("%boundary"), AppStyle::boundary(AppScheme::palette(look.dark)).name());
    sheet.replace(QStringLiteral("%content"), look.contentBackground.name());
    sheet.replace(QStringLiteral("%sidebar"), look.sidebarBackground.name());
    sheet.replace(QStringLiteral("%rule"), rgba(secondary, 0.18));
    sheet.replace(QStringLiteral("%hairline"), hairline);
    sheet.replace(QStringLiteral("%ink"), look.ink.name());
    sheet.replace(QStringLiteral("%secondary"), secondary.name());
    // The longer names must go before plain %accent. Were %accent replaced first, %accent13 would
    // become the accent's hex value followed by a stray "13", which is no longer the 13% tint.
    sheet.replace(QStringLiteral("%accent10"), rgba(look.accent, 0.10));
    sheet.replace(QStringLiteral("%accent13"), rgba(look.accent, 0.13));
    sheet.replace(QStringLiteral("%accent"), look.accent.name());
    sheet.replace(QStringLiteral("%positive"), look.positive.name());
    sheet.replace(QStringLiteral("%destructive"), look.destructive.name());
    sheet.replace(QStringLiteral("%card"), look.cardFill.name());
    sheet.replace(QStringLiteral("%outline12"), rgba(secondary, 0.12));
    sheet.replace(QStringLiteral("%outline15"), rgba(secondary, 0.15));
    sheet.replace(QStringLiteral("%outline20"), rgba(secondary, 0.20));
    sheet.replace(QStringLiteral("%outline30"), rgba(secondary, 0.30));
    sheet.replace(QStringLiteral("%outline35"), rgba(secondary, 0.35));
    sheet.replace(QStringLiteral("%outline55"), rgba(secondary, 0.55));
    // Text on the accent: white on the deep light-scheme accent, near-black on the bright dark one.
    sheet.replace(QStringLiteral("%onAccent"), look.onAccent.name());
    sheet.replace(QStringLiteral("%disabled"), rgba(secondary, 0.55));
    return sheet;
}

void setRole(QWidget *widget, const QString &role)
{
    // A property that was never set reads as an empty string, so asking for an empty role on a
    // plain widget ends here. Equal roles skip the costly restyling.
    if (widget->property("role").toString() == role)
        return;
    widget->setProperty("role", role);
    // The new value has to be stored by now, since polish() matches the selectors against the
    // property as it stands.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void ringOnFocus(QWidget *control, double radius)
{
    // The colour is passed as a function, not as a value, so the accent can be looked up from the
    // control's look at the time it is asked for. The lambda holds a bare pointer and must not run
    // once the control is gone.
    FocusRing::attach(
        control, [control] { return Look::at(control).accent; }, radius);
}

void setFlag(QWidget *widget, const char *name, bool value)
{
    // An unset property also converts to false, hence the isValid() test: the first setFlag(w,
    // "selected", false) still stores the value, and only a second one returns here.
    if (widget->property(name).toBool() == value && widget->property(name).isValid())
        return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// The text is shown as given, so callers pass it in capitals themselves.
QLabel *caption(const QString &text, QWidget *parent, double tracking)
{
    QLabel *label = plainLabel(text, parent, 10, QStringLiteral("caption"), QFont::DemiBold);
    // Replaces the font plainLabel() has just set, because that helper has no parameter for letter
    // tracking; size and weight must be repeated here.
    label->setFont(UiFont::pixels(10, QFont::DemiBold, false, tracking));
    return label;
}

QLabel *plainLabel(const QString &text, QWidget *parent, double size, const QString &role, QFont::Weight weight)
{
    auto *label = new QLabel(parent);
    // QLabel guesses the format by default, and a meeting title such as "<b>Plan</b>" would then
    // lose its tags and turn bold. Set before the text, so that the text is not first taken as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // The sheet gives QLabel no font rules, so size and weight come from here alone.
    label->setFont(UiFont::pixels(size, weight));
    // With no role the property stays unset and the sheet's general QLabel rule applies, which is
    // the normal ink. Plain setProperty() is enough on a label that has not been styled yet.
    if (!role.isEmpty())
        label->setProperty("role", role);
    return label;
}

QIcon symbolIcon(const QString &symbol)
{
    // Built once, on the first call. It shares no key with the table in symbolGlyph(), so
    // "waveform" yields no icon here and "trash" only the fallback bullet there.
    static const QHash<QString, QString> names{
        {QStringLiteral("record.circle"), QStringLiteral("media-record")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-import")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-send")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("folder"), QStringLiteral("folder-open")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("text.word.spacing"), QStringLiteral("view-refresh")},
        {QStringLiteral("lock.shield"), QStringLiteral("security-high")},
        {QStringLiteral("lock"), QStringLiteral("object-locked")},
    };
    const QString name = names.value(symbol);
    // The result is a null icon for an unknown symbol, and also when the desktop's theme lacks the
    // mapped name; a button given one shows just its text.
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

QString symbolGlyph(const QString &symbol)
{
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("text.alignleft"), QStringLiteral("\u2261")},
        {QStringLiteral("list.bullet"), QStringLiteral("\u2022")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("\u2713")},
        {QStringLiteral("checklist"), QStringLiteral("\u2611")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("?")},
        {QStringLiteral("note.text"), QStringLiteral("\u270E")},
        {QStringLiteral("waveform"), QStringLiteral("\u223F")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("\u2713")},
        {QStringLiteral("exclamationmark.shield"), QStringLiteral("\u26A0")},
    };
    // An unknown symbol gets the same bullet as "list.bullet", so a label is never left blank, but
    // a mistyped name shows up only as an unexpected bullet.
    return glyphs.value(symbol, QStringLiteral("\u2022"));
}

} // namespace MeetingsStyle
