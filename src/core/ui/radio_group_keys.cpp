/*
 * Moves focus and choice between a group's buttons with the arrow keys, through one event filter
 * owned by the group. Each toggle runs showTabStop again, which matches the focus policies to the
 * checked button and puts the filter on buttons added since. An arrow key clicks the next button,
 * and the toggle this causes moves the Tab stop along.
 */
#include "core/ui/radio_group_keys.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QKeyEvent>

namespace {

class RadioGroupKeyFilter : public QObject {
public:
    explicit RadioGroupKeyFilter(QButtonGroup *group)
        : QObject(group)
        , m_group(group)
    {
    }

    // Only the chosen button is a Tab stop; the others are reached by the arrows (or a click).
    void showTabStop()
    {
        const QList<QAbstractButton *> buttons = m_group->buttons();
        QAbstractButton *chosen = m_group->checkedButton();
        for (QAbstractButton *button : buttons) {
            // Repeating this for the same button is harmless: Qt drops the earlier entry first, so
            // a key is still handled once.
            button->installEventFilter(this);
            // With nothing checked each button stays a Tab stop, or Tab could not enter the group.
            button->setFocusPolicy(button == chosen || !chosen ? Qt::StrongFocus : Qt::ClickFocus);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const int step = key->key() == Qt::Key_Down || key->key() == Qt::Key_Right ? 1
            : key->key() == Qt::Key_Up || key->key() == Qt::Key_Left               ? -1
                                                                                   : 0;
        // Arrows on the numeric keypad carry KeypadModifier, so it is masked out; with Ctrl, Shift
        // or Alt the key passes on.
        if (step == 0 || (key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) != Qt::NoModifier)
            return false;
        QList<QAbstractButton *> buttons;
        for (QAbstractButton *button : m_group->buttons()) {
            if (button->isVisible() && button->isEnabled())
                buttons << button;
        }
        const qsizetype at = buttons.indexOf(static_cast<QAbstractButton *>(watched));
        if (at < 0 || buttons.size() < 2)
            return false;
        // Adding the size keeps the left side of % from going negative: with three buttons, Up on
        // the first gives (0 - 1 + 3) % 3 = 2, the last.
        QAbstractButton *next = buttons[(at + step + buttons.size()) % buttons.size()];
        next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        next->click();
        return true;
    }

private:
    QButtonGroup *m_group;
};

} // namespace

void RadioGroupKeys::install(QButtonGroup *group)
{
    auto *filter = new RadioGroupKeyFilter(group);
    QObject::connect(group, &QButtonGroup::buttonToggled, filter, [filter] { filter->showTabStop(); });
    filter->showTabStop();
}
