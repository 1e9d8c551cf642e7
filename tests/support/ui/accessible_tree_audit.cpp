/*
 * Walks the accessible tree below a widget and reports, as lines of text, where it disagrees with
 * the widgets behind it. One walk gathers the visible controls and gives them text keys; a second
 * looks at everything shown, items without a widget included. The checks of names and roles read
 * the tree as it stands, while the check of actions operates the controls and compares snapshots.
 * Since operating a control may rebuild the view, that check holds on to keys and looks the
 * control up again before using it.
 */
#include "support/ui/accessible_tree_audit.h"

#include "support/controller_harness.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextEdit>

namespace {

// Both pointers are borrowed from the live tree and may dangle once the view rebuilds, so keep the
// key across a change and call find() again.
struct Control {
    QAccessibleInterface *iface = nullptr;
    QWidget *widget = nullptr;
    QString key; // role, name and the count of earlier controls with both
};

QString roleName(QAccessible::Role role)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// A read-only text view is no editor, so it needs no name as a control and its children are
// walked. Sliders and spin boxes count as editors here.
bool isEditor(QWidget *widget)
{
    if (auto *text = qobject_cast<QPlainTextEdit *>(widget))
        return !text->isReadOnly();
    if (auto *text = qobject_cast<QTextEdit *>(widget))
        return !text->isReadOnly();
    // Scroll bars go unnamed in every toolkit: screen readers skip them.
    return qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)
        || (qobject_cast<QAbstractSlider *>(widget) && !qobject_cast<QScrollBar *>(widget));
}

// Taking the focus does not operate anything, so it is left out: a widget that offers nothing else
// counts as having no action.
QStringList actions(QAccessibleInterface *iface)
{
    QAccessibleActionInterface *action = iface->actionInterface();
    QStringList names = action ? action->actionNames() : QStringList();
    names.removeAll(QAccessibleActionInterface::setFocusAction());
    return names;
}

// cursor() falls back to the parent's cursor, so WA_SetCursor is asked first. Without it, each
// label inside a clickable row would count as clickable too.
bool drawnClickable(QWidget *widget)
{
    return widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor
        && !widget->testAttribute(Qt::WA_TransparentForMouseEvents);
}

// The hand cursor alone is enough, even with no action offered. That lets faultsOf() report a
// widget that looks clickable but cannot be operated.
bool isControl(QAccessibleInterface *iface, QWidget *widget)
{
    return qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget) || isEditor(widget)
        || !actions(iface).isEmpty() || drawnClickable(widget);
}

// Goes depth first and looks inside controls as well, so a button within a clickable row is found.
// `seen` is shared by the whole walk, which keeps the keys unique.
void collect(QAccessibleInterface *iface, QList<Control> &found, QHash<QString, int> &seen)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (!child || child->state().invisible)
            continue;
        auto *widget = qobject_cast<QWidget *>(child->object());
        // Children without a widget are passed over with all below them, and so are windows of
        // their own, such as an open dialog.
        if (!widget || !widget->isVisible() || widget->isWindow())
            continue;
        if (isControl(child, widget)) {
            const QString base = roleName(child->role()) + QLatin1Char(' ') + child->text(QAccessible::Name);
            // The count starts at 0: two buttons named OK become "Button OK #0" and "Button OK
            // #1". It follows tree order, so a new namesake placed earlier shifts the later keys.
            found.append({child, widget, base + QStringLiteral(" #") + QString::number(seen[base]++)});
        }
        // A menu's child is its closed list; an editor's children are its scroll bars.
        if (!qobject_cast<QComboBox *>(widget) && !isEditor(widget))
            collect(child, found, seen);
    }
}

// The root itself is not listed, just what lies below it.
QList<Control> controls(QWidget *root)
{
    QList<Control> found;
    QHash<QString, int> seen;
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(root))
        collect(iface, found, seen);
    return found;
}

QString describe(const Control &control)
{
    const QString name = control.widget->objectName();
    return control.key + QStringLiteral(" (") + QString::fromLatin1(control.widget->metaObject()->className())
        + (name.isEmpty() ? QString() : QStringLiteral(" ") + name) + QStringLiteral(")");
}

// Qt makes buttons exclusive in two separate ways, through a QButtonGroup or among siblings by
// autoExclusive, so both are asked.
bool inExclusiveGroup(QAbstractButton *button)
{
    return (button->group() && button->group()->exclusive()) || button->autoExclusive();
}

// Faults add up rather than stopping at the first. The name is checked for all controls; the rest
// depends on the kind of widget, and an editor needs no more than its name.
QStringList faultsOf(const Control &control)
{
    QStringList faults;
    auto fault = [&](const QString &what) { faults << describe(control) + QStringLiteral(": ") + what; };
    QAccessibleInterface *iface = control.iface;
    const QAccessible::Role role = iface->role();
    const QString name = iface->text(QAccessible::Name).trimmed();
    const QStringList offered = actions(iface);
    if (name.isEmpty())
        fault(QStringLiteral("no name"));

    if (auto *box = qobject_cast<QComboBox *>(control.widget)) {
        if (role != QAccessible::ComboBox)
            fault(QStringLiteral("a menu announced as ") + roleName(role));
        // An empty accessible name is told apart from a differing one, so a menu gets one of these
        // two lines and not both.
        if (box->accessibleName().isEmpty())
            fault(QStringLiteral("a menu without the name of its row"));
        else if (name != box->accessibleName())
            fault(QStringLiteral("a menu announced as \"%1\" instead of \"%2\"").arg(name, box->accessibleName()));
        // A disabled menu need not offer to open.
        if (!offered.contains(QAccessibleActionInterface::showMenuAction()) && box->isEnabled())
            fault(QStringLiteral("a menu that cannot be opened"));
        // Its value is the entry shown, where screen readers read it: the value, the text, and the
        // entry selected in its closed list.
        if (iface->text(QAccessible::Value) != box->currentText())
            fault(QStringLiteral("a menu whose value \"%1\" is not its entry \"%2\"")
                      .arg(iface->text(QAccessible::Value), box->currentText()));
        QAccessibleTextInterface *text = iface->textInterface();
        if (!text || text->text(0, text->characterCount()) != box->currentText())
            fault(QStringLiteral("a menu whose text is not its entry \"%1\"").arg(box->currentText()));
        // With no current entry (index -1) the model index is invalid, and the selection check is
        // skipped.
        const QModelIndex shown = box->model()->index(box->currentIndex(), box->modelColumn(), box->rootModelIndex());
        if (shown.isValid() && !box->view()->selectionModel()->isSelected(shown))
            fault(QStringLiteral("a menu whose closed list selects no entry"));
    } else if (auto *button = qobject_cast<QAbstractButton *>(control.widget)) {
        const QAccessible::State state = iface->state();
        // Must come before the plain checkable case, which would demand a checked state. Here an
        // open disclosure has to say expanded and leave checked unset.
        if (button->isCheckable() && state.expandable) {
            // A disclosure that keeps its open state as a check: told as open or shut instead.
            if (bool(state.expanded) != button->isChecked() || bool(state.checked))
                fault(QStringLiteral("a disclosure whose open state is not told as expanded"));
        } else if (button->isCheckable()) {
            if (!state.checkable)
                fault(QStringLiteral("checkable, but not said to be"));
            if (bool(state.checked) != button->isChecked())
                fault(QStringLiteral("checked state not told"));
            if (inExclusiveGroup(button) && role != QAccessible::RadioButton && role != QAccessible::PageTab)
                fault(QStringLiteral("one choice of a group announced as ") + roleName(role));
            // Either toggle or press will do, and a disabled button may offer neither.
            if (button->isEnabled() && !offered.contains(QAccessibleActionInterface::toggleAction())
                && !offered.contains(QAccessibleActionInterface::pressAction()))
                fault(QStringLiteral("checkable, but offers no action"));
        } else {
            static const QList<QAccessible::Role> buttonRoles{QAccessible::Button, QAccessible::ButtonMenu,
                                                              QAccessible::ButtonDropDown, QAccessible::Link};
            if (!buttonRoles.contains(role))
                fault(QStringLiteral("a button announced as ") + roleName(role));
            if (button->isEnabled() && !offered.contains(QAccessibleActionInterface::pressAction())
                && !offered.contains(QAccessibleActionInterface::showMenuAction()))
                fault(QStringLiteral("a button that cannot be pressed"));
        }
    } else if (!isEditor(control.widget) && offered.isEmpty()) {
        // What gets here has no action and is neither menu, button nor editor, so the hand cursor
        // alone made it a control.
        fault(QStringLiteral("drawn as clickable, but offers no action (role %1)").arg(roleName(role)));
    }
    return faults;
}

// Arrows, triangles, check marks, stars, warning signs, waves: drawn for the eye, read aloud as
// noise. Punctuation such as the middle dot and the dash is not among them.
bool isDecorativeSymbol(QChar c)
{
    // The ranges are needed beside the category: an arrow such as U+2192 is a math symbol to
    // Unicode, not Symbol_Other. U+26A0 falls within 2500 to 27BF, while the middle dot U+00B7
    // matches nothing here.
    const char16_t u = c.unicode();
    return (u >= 0x2190 && u <= 0x21FF) || (u >= 0x2500 && u <= 0x27BF) || (u >= 0x2B00 && u <= 0x2BFF) || u == 0x2261
        || u == 0x223F || u == 0x2022 || u == 0x258F || c.category() == QChar::Symbol_Other;
}

// A name with a decorative symbol: one that opens or closes it ("\u2039 Back", "Vantelo menu \u25BE",
// "\u2713  Notes updated.", "typing.\u258F"). Between words the same marks separate the steps of a
// path ("Settings \u203A Privacy") and are read as such.
bool hasDecorativeSymbol(const QString &name)
{
    const QString trimmed = name.trimmed();
    // front() and back() need at least one character.
    if (trimmed.isEmpty())
        return false;
    auto mark = [](QChar c) { return isDecorativeSymbol(c) || c == QChar(0x2039) || c == QChar(0x203A); };
    return mark(trimmed.front()) || mark(trimmed.back());
}

// Custom indicators are known by their class name or by a property. `vanteloProgress` has to be
// true, while `vanteloProgressName` counts as soon as it is set, whatever its value.
bool isProgressIndicator(QWidget *widget)
{
    const QString cls = QString::fromLatin1(widget->metaObject()->className());
    return qobject_cast<QProgressBar *>(widget) || cls.endsWith(QLatin1String("ProgressBar"))
        || cls.contains(QLatin1String("ProgressCapsule")) || widget->property("vanteloProgress").toBool()
        || widget->property("vanteloProgressName").isValid();
}

// Unlike collect(), this goes on through children without a widget, such as the items of a view,
// whose names are read aloud as well.
void auditShown(QAccessibleInterface *iface, QStringList &faults)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (!child || child->state().invisible)
            continue;
        auto *widget = qobject_cast<QWidget *>(child->object());
        if (widget && (!widget->isVisible() || widget->isWindow()))
            continue;
        const QString where
            = QStringLiteral("%1 \"%2\" (%3%4)")
                  .arg(roleName(child->role()), child->text(QAccessible::Name),
                       widget ? QString::fromLatin1(widget->metaObject()->className()) : QStringLiteral("item"),
                       widget && !widget->objectName().isEmpty() ? QStringLiteral(" ") + widget->objectName()
                                                                 : QString());
        const QString name = child->text(QAccessible::Name);
        if (hasDecorativeSymbol(name))
            faults << where + QStringLiteral(": a decorative symbol in its name");
        // The role alone is not enough: there must also be a value interface that returns a valid
        // value.
        if (widget && isProgressIndicator(widget)
            && (child->role() != QAccessible::ProgressBar || !child->valueInterface()
                || !child->valueInterface()->currentValue().isValid()))
            faults << where + QStringLiteral(": a progress indicator that is not a progress bar with a value");
        // A menu's list and an editor's scroll bars are its own business.
        if (!qobject_cast<QComboBox *>(widget) && !(widget && isEditor(widget)))
            auditShown(child, faults);
    }
}

// Goes by the announced role, not by the button group; faultsOf() checks that the two agree.
bool isChoice(const Control &control)
{
    const QAccessible::Role role = control.iface->role();
    return role == QAccessible::RadioButton || role == QAccessible::PageTab;
}

// Gathers the controls afresh, so the pointers returned belong to the tree as it is now. A control
// whose name changes with its state is no longer found under its old key.
std::optional<Control> find(QWidget *root, const QString &key)
{
    for (const Control &control : controls(root)) {
        if (control.key == key)
            return control;
    }
    return std::nullopt;
}

// The caller's state and which controls are checked.
QString snapshot(QWidget *root, const std::function<QString()> &state)
{
    QStringList checked;
    // Keys are recorded instead of pointers, so snapshots taken before and after a rebuild can be
    // equal.
    for (const Control &control : controls(root)) {
        auto *button = qobject_cast<QAbstractButton *>(control.widget);
        if (button && button->isCheckable() && button->isChecked())
            checked << control.key;
    }
    return state() + QStringLiteral("\nchecked: ") + checked.join(QStringLiteral(", "));
}

// Does one step on the control with this key: its first offered action, or a click. Answers false
// when the control is gone or offers no action.
bool act(QWidget *root, const QString &key, bool byAction)
{
    const std::optional<Control> control = find(root, key);
    if (!control)
        return false;
    if (byAction) {
        const QStringList offered = actions(control->iface);
        if (offered.isEmpty())
            return false;
        control->iface->actionInterface()->doAction(offered.first());
    } else {
        // The cast relies on callers asking for a click just with keys that were taken from
        // buttons.
        static_cast<QAbstractButton *>(control->widget)->click();
    }
    // Lets queued changes and rebuilds happen before the caller takes a snapshot.
    ControllerHarness::settle();
    return true;
}

} // namespace

namespace AccessibleTreeAudit {

QStringList namesAndRoles(QWidget *root)
{
    QStringList faults;
    for (const Control &control : controls(root))
        faults << faultsOf(control);
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(root))
        auditShown(iface, faults);
    // Lines from auditShown() carry no count, so two labels alike in name, class and object name
    // give the same line, which is kept once.
    faults.removeDuplicates();
    return faults;
}

// The checks run from the broadest to the finest and the first that fails is returned. Later ones
// rely on earlier ones, as the geometry means little for a hidden widget.
QString focusFault(QWidget *window, const QString &after)
{
    QWidget *focus = QApplication::focusWidget();
    const QString prefix = QStringLiteral("after ") + after + QStringLiteral(": ");
    if (!focus)
        return prefix + QStringLiteral("nothing has the focus");
    const QString which = QString::fromLatin1(focus->metaObject()->className()) + QLatin1Char(' ') + focus->objectName()
        + QStringLiteral(" \"") + focus->accessibleName() + QLatin1Char('"');
    if (focus->window() != window)
        return prefix + QStringLiteral("the focus is in another window, on ") + which;
    if (!focus->isVisible() || !focus->isEnabled() || focus->focusPolicy() == Qt::NoFocus)
        return prefix + QStringLiteral("the focus is on a hidden, disabled or unfocusable ") + which;
    // Inside what every scroll area around it shows.
    QRect shown(focus->mapToGlobal(QPoint(0, 0)), focus->size());
    // A widget whose parent is a scroll area is taken as its viewport, and what it cuts off is
    // removed. With nested scroll areas the cuts add up.
    for (QWidget *w = focus->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<QAbstractScrollArea *>(w->parentWidget()))
            shown = shown.intersected(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    }
    shown = shown.intersected(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    // Eight rows of pixels in view are enough: a field 30 high passes with 8 showing and fails
    // with 5, while one 4 high must show in full. Rectangles that do not overlap give height 0.
    if (shown.height() < std::min(focus->height(), 8))
        return prefix + QStringLiteral("the focused ") + which + QStringLiteral(" is out of view");
    return {};
}

// For each control: snapshot, default action, snapshot, undo, then click, snapshot and undo again.
// The action and the click thus start from the same state, and their snapshots can be compared.
QStringList actionsMatchClicks(QWidget *root, const std::function<QString()> &state)
{
    QStringList faults;
    QStringList keys;
    // Turns null if a change deletes the root, which is checked before each control is tried.
    const QPointer<QWidget> kept(root);
    // The keys are gathered up front because the widgets may be replaced once the first control is
    // operated.
    for (const Control &control : controls(root)) {
        auto *button = qobject_cast<QAbstractButton *>(control.widget);
        if (button && button->isCheckable() && button->isEnabled())
            keys << control.key;
    }
    for (const QString &key : std::as_const(keys)) {
        if (!kept)
            return faults << QStringLiteral("the audited view went away: audit one that stays");
        const std::optional<Control> control = find(root, key);
        if (!control)
            continue; // gone with an earlier change
        auto *button = static_cast<QAbstractButton *>(control->widget);
        // A choice among several is made, never taken back: it is left by choosing the one that
        // was chosen before, and a chosen one is not tried.
        QString chosen;
        if (isChoice(*control)) {
            if (button->isChecked())
                continue;
            // With A chosen and B on trial, `chosen` becomes A's key, and clicking A undoes B.
            // Just choices under the same parent count, so another group elsewhere is left alone.
            for (const Control &other : controls(root)) {
                auto *sibling = qobject_cast<QAbstractButton *>(other.widget);
                if (sibling && sibling != button && isChoice(other) && sibling->isChecked()
                    && sibling->parentWidget() == button->parentWidget())
                    chosen = other.key;
            }
            // With nothing chosen before, there would be no way back to the start, so this choice
            // is not tried.
            if (chosen.isEmpty())
                continue;
        }
        // A toggle is undone by clicking it again, a choice by clicking the one chosen before.
        auto undo = [&] { return chosen.isEmpty() ? act(root, key, false) : act(root, chosen, false); };
        const QString before = snapshot(root, state);
        if (!act(root, key, true)) {
            faults << key + QStringLiteral(": its default action could not be done");
            continue;
        }
        const QString byAction = snapshot(root, state);
        if (!chosen.isEmpty()) {
            // A choice goes back by a click on the earlier one. A toggle goes back through its own
            // action, which tries that action in both directions.
            act(root, chosen, false);
        } else if (!act(root, key, true)) {
            faults << key + QStringLiteral(": gone after its own action");
            continue;
        }
        // Compared before the click is tried, since a start that was not restored would also make
        // the action and the click seem to differ.
        if (const QString back = snapshot(root, state); back != before)
            faults << key + QStringLiteral(": undone, it does not come back to where it started.\n  before: ") + before
                    + QStringLiteral("\n  after:  ") + back;
        act(root, key, false);
        const QString byClick = snapshot(root, state);
        // Leaves the control as it was found, so the next key starts from the same state.
        undo();
        if (byAction != byClick)
            faults << key + QStringLiteral(": its action and a click differ.\n  action: ") + byAction
                    + QStringLiteral("\n  click:  ") + byClick;
        // Compared with the snapshot from before the action, so it also catches an action and a
        // click that agree because neither had an effect.
        if (byClick == before)
            faults << key + QStringLiteral(": a click changes nothing that is seen");
    }
    return faults;
}

} // namespace AccessibleTreeAudit
