#include "core/ui/accessible_controls.h"

#include "core/ui/accessible_announcement.h"
#include "core/ui/focus_before_caret.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QToolButton>

#include <optional>

namespace {

const char *const kRoleProperty = "vanteloAccessibleRole";
const char *const kDecorativeProperty = "vanteloDecorative";
const char *const kExpandedProperty = "vanteloExpanded";
const char *const kListProperty = "vanteloList";
const char *const kSectionProperty = "vanteloSection";
const char *const kStaticTextProperty = "vanteloStaticText";

// A window of our own making (a QWidget subclass, not a dialog or main window of Qt's): Qt
// would describe it as a filler, which a screen reader does not present as a window at all.
bool isOwnWindow(const QWidget *widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Tool && type != Qt::Dialog && type != Qt::Sheet)
        return false;
    const QMetaObject *meta = widget->metaObject();
    while (meta && !QByteArray(meta->className()).startsWith('Q'))
        meta = meta->superClass();
    return meta == &QWidget::staticMetaObject;
}

// The list items shown under `list`, in the order of the widget tree.
QList<QWidget *> listItems(const QWidget *list)
{
    QList<QWidget *> items;
    for (QWidget *child : list->findChildren<QWidget *>()) {
        const QVariant role = child->property(kRoleProperty);
        if (role.isValid() && role.toInt() == QAccessible::ListItem && child->isVisibleTo(list))
            items << child;
    }
    return items;
}

QWidget *listAround(const QWidget *item)
{
    for (QWidget *up = item->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        if (up->property(kListProperty).toBool())
            return up;
    }
    return nullptr;
}

// A list whose rows sit in containers of its own: the rows are its children.
class AccessibleList : public QAccessibleWidget {
public:
    explicit AccessibleList(QWidget *list)
        : QAccessibleWidget(list, QAccessible::List)
    {
    }

    int childCount() const override { return int(listItems(widget()).size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> items = listItems(widget());
        return index >= 0 && index < items.size() ? QAccessible::queryAccessibleInterface(items.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(listItems(widget()).indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }
};

// A symbol drawn for the eye: no name, no children, and invisible to assistive technology.
class AccessibleDecoration : public QAccessibleWidget {
public:
    explicit AccessibleDecoration(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Graphic)
    {
    }

    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
};

// A control that offers what it shows as a read-only text of one run, where a screen reader reads
// the text of something that is neither typed nor selected.
class AccessibleReadOnlyText : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    AccessibleReadOnlyText(QWidget *widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString shown = shownText();
        if (startOffset < 0 || endOffset < startOffset || startOffset > shown.size())
            return {};
        return shown.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(shownText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
    QString text(QAccessible::Text t) const override { return QAccessibleWidget::text(t); }

protected:
    virtual QString shownText() const = 0;
};

// Parts drawn as one text (a figure and its unit): one label whose text is the widget's name, so
// that reading the screen by its texts meets it whole.
class AccessibleStaticText : public AccessibleReadOnlyText {
public:
    explicit AccessibleStaticText(QWidget *widget)
        : AccessibleReadOnlyText(widget, QAccessible::StaticText)
    {
    }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

protected:
    QString shownText() const override { return widget()->accessibleName(); }
};

// A closed menu: its name is the row it belongs to, its value the entry shown. The value is its
// text as well, which is where Linux screen readers read a menu's shown entry (Qt's bridge offers
// no value text to them).
class AccessibleMenu : public AccessibleReadOnlyText {
public:
    explicit AccessibleMenu(QComboBox *box)
        : AccessibleReadOnlyText(box, QAccessible::ComboBox)
    {
    }

    using AccessibleReadOnlyText::text;

    // Reading never changes anything: a screen reader reads the menu's name while the user moves
    // through its open list, and a read that selected the shown entry would move them back.
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return box()->accessibleName().isEmpty() ? box()->currentText() : box()->accessibleName();
        case QAccessible::Value:
            return box()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == box()->view() ? 0 : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view()->isVisible();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (box()->isEnabled())
            names << showMenuAction() << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (!box()->isEnabled())
            return;
        if (action == showMenuAction() || action == pressAction()) {
            if (box()->view()->isVisible())
                box()->hidePopup();
            else
                box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

protected:
    // The entry shown, read-only.
    QString shownText() const override { return box()->currentText(); }

private:
    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }
};

// A button announced with the role set on it.
class AccessibleRoleButton : public QAccessibleWidget {
public:
    AccessibleRoleButton(QAbstractButton *button, QAccessible::Role role)
        : QAccessibleWidget(button, role)
    {
    }

    // What such a button draws inside it (a title, a count, a dot) is told by its name alone.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = button()->accessibleName();
            return name.isEmpty() ? button()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // A button that opens a menu says so.
        s.hasPopup = role() == QAccessible::ButtonMenu;
        const QVariant expanded = button()->property(kExpandedProperty);
        if (expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !expanded.toBool();
        }
        // A disclosure that keeps its open state as a checked button is told as open or shut
        // only, never as checked.
        s.checkable = button()->isCheckable() && !expanded.isValid();
        s.checked = button()->isChecked() && !expanded.isValid();
        s.pressed = button()->isDown();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (button()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        if (button()->isEnabled() && role() == QAccessible::ButtonMenu)
            names << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (!button()->isEnabled())
            return;
        if ((action == pressAction() || action == showMenuAction()) && opensToolMenu()) {
            // Queued: the menu runs its own loop, and the caller over the bus waits for the reply.
            QMetaObject::invokeMethod(button(), "showMenu", Qt::QueuedConnection);
        } else if (action == pressAction() || action == showMenuAction()) {
            button()->click();
        } else if (action == toggleAction()) {
            // A choice of a group is made, never taken back: as a click on a chosen radio button.
            if (!button()->isChecked() || !choosesOne())
                button()->click();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
    bool opensToolMenu() const
    {
        auto *tool = qobject_cast<QToolButton *>(widget());
        return tool && tool->menu();
    }
    bool choosesOne() const { return role() == QAccessible::RadioButton || role() == QAccessible::PageTab; }
};

// A drawn row that emits clicked(): pressed through that signal, selected as its "selected"
// property says.
class AccessibleClickable : public QAccessibleWidget {
public:
    AccessibleClickable(QWidget *widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }

    QAccessibleInterface *parent() const override
    {
        if (role() == QAccessible::ListItem) {
            if (QWidget *list = listAround(widget()))
                return QAccessible::queryAccessibleInterface(list);
        }
        return QAccessibleWidget::parent();
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant selected = widget()->property("selected");
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        return s;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction()) {
            if (widget()->isEnabled())
                QMetaObject::invokeMethod(widget(), "clicked");
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

QAccessibleInterface *controlFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (object->property(kDecorativeProperty).toBool())
        return new AccessibleDecoration(static_cast<QWidget *>(object));
    if (object->property(kListProperty).toBool())
        return new AccessibleList(static_cast<QWidget *>(object));
    if (object->property(kSectionProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
    if (object->property(kStaticTextProperty).toBool())
        return new AccessibleStaticText(static_cast<QWidget *>(object));
    if (auto *box = qobject_cast<QComboBox *>(object))
        return box->isEditable() ? nullptr : new AccessibleMenu(box);
    if (auto *button = qobject_cast<QAbstractButton *>(object)) {
        if (const std::optional<QAccessible::Role> role = AccessibleControls::role(button))
            return new AccessibleRoleButton(button, *role);
        return nullptr;
    }
    auto *widget = static_cast<QWidget *>(object);
    if (const std::optional<QAccessible::Role> role = AccessibleControls::role(widget))
        return new AccessibleClickable(widget, *role);
    if (isOwnWindow(widget)) {
        const bool dialog
            = widget->isModal() || widget->windowType() == Qt::Dialog || widget->windowType() == Qt::Sheet;
        return new QAccessibleWidget(widget, dialog ? QAccessible::Dialog : QAccessible::Window);
    }
    return nullptr;
}

} // namespace

namespace AccessibleControls {

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(controlFactory);
        return true;
    }();
    Q_UNUSED(installed);
    FocusBeforeCaret::install();
}

void forgetInterface(QWidget *widget)
{
    // An interface made earlier (a name or state set before announces itself) would be kept for
    // the widget's life: made again from the factory on the next query.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void selectShownEntry(QComboBox *menu)
{
    // The open list is the user's: what they arrow to stays where it is.
    if (!menu->view() || menu->view()->isVisible())
        return;
    QItemSelectionModel *selection = menu->view()->selectionModel();
    if (!selection)
        return;
    const QModelIndex shown = menu->model()->index(menu->currentIndex(), menu->modelColumn(), menu->rootModelIndex());
    if (shown.isValid() && selection->isSelected(shown) && selection->selectedIndexes().size() == 1)
        return;
    // Only the selection: moving the list's current entry would tell a focus on that entry, and
    // a screen reader follows such a focus even into a list that is not on screen. Opening the
    // menu makes the shown entry current.
    if (shown.isValid())
        selection->select(shown, QItemSelectionModel::ClearAndSelect);
    else
        selection->clearSelection();
}

void showEntry(QComboBox *menu, int index)
{
    {
        const QSignalBlocker block(menu);
        menu->setCurrentIndex(index);
    }
    selectShownEntry(menu);
}

void setExpanded(QAbstractButton *button, bool expanded)
{
    if (!role(button))
        setRole(button, QAccessible::Button);
    const QVariant was = button->property(kExpandedProperty);
    button->setProperty(kExpandedProperty, expanded);
    if (was.isValid() && was.toBool() != expanded) {
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(button, changed);
        QAccessible::updateAccessibility(&event);
        // The toolkit's bridge passes no change of this state on, so a screen reader says nothing
        // of the part that opened under the user's key: the change is told on the button pressed.
        if (button->hasFocus()) {
            const QString name = button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
            AccessibleAnnouncement::announce(
                button, name + (expanded ? QStringLiteral(", expanded") : QStringLiteral(", collapsed")));
        }
    }
}

void setList(QWidget *list)
{
    install();
    list->setProperty(kListProperty, true);
    forgetInterface(list);
}

void setSection(QWidget *widget)
{
    install();
    widget->setProperty(kSectionProperty, true);
    forgetInterface(widget);
}

void setStaticText(QWidget *widget)
{
    install();
    widget->setProperty(kStaticTextProperty, true);
    forgetInterface(widget);
}

void setDecorative(QWidget *widget)
{
    install();
    widget->setProperty(kDecorativeProperty, true);
    forgetInterface(widget);
}

void setRole(QAbstractButton *button, QAccessible::Role role)
{
    install();
    button->setProperty(kRoleProperty, int(role));
    forgetInterface(button);
}

void setClickable(QWidget *widget, QAccessible::Role role)
{
    Q_ASSERT(widget->metaObject()->indexOfSignal("clicked()") >= 0);
    install();
    widget->setProperty(kRoleProperty, int(role));
    forgetInterface(widget);
}

std::optional<QAccessible::Role> role(const QWidget *widget)
{
    const QVariant value = widget ? widget->property(kRoleProperty) : QVariant();
    if (!value.isValid())
        return std::nullopt;
    return QAccessible::Role(value.toInt());
}

} // namespace AccessibleControls
