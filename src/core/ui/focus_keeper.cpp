/*
 * Records where the keyboard focus sits before a view is rebuilt and gives it back afterwards. The
 * constructor has to run while the old controls still exist, and restoreLater once they have been
 * replaced. Text keys carry the place from one to the other, since pointers to deleted controls
 * would dangle. Separately, an application-wide filter remembers whether the keyboard or the mouse
 * last moved the focus, and giveFocus reads that to choose its focus reason.
 */
#include "core/ui/focus_keeper.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QPointer>
#include <QWidget>

namespace {

QString keyOf(const QWidget *widget)
{
    // A class without Q_OBJECT reports its nearest base that has it, so such classes can share a
    // key and are then told apart by number alone.
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(':') + widget->objectName();
}

// Each control's key with its place among the controls of the same key: "QPushButton:removeButton#2".
QStringList numberedKeys(const QList<QWidget *> &controls)
{
    QStringList keys;
    QHash<QString, int> seen;
    for (const QWidget *control : controls) {
        const QString key = keyOf(control);
        keys << key + QLatin1Char('#') + QString::number(seen[key]++);
    }
    return keys;
}

bool &keyboardMoved()
{
    static bool keyboard = false;
    return keyboard;
}

class FocusReasonFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Other reasons, such as a plain setFocus() or a return to the window, leave the last
            // answer standing.
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
                keyboardMoved() = true;
            else if (reason == Qt::MouseFocusReason)
                keyboardMoved() = false;
        }
        return false;
    }
};

} // namespace

void FocusKeeper::followFocusReasons()
{
    static bool following = false;
    // A call made before the application exists leaves the flag unset, so a later one can still
    // install the filter.
    if (following || !qApp)
        return;
    following = true;
    qApp->installEventFilter(new FocusReasonFilter(qApp));
}

void FocusKeeper::giveFocus(QWidget *control)
{
    const bool takesText = control->testAttribute(Qt::WA_InputMethodEnabled);
    control->setFocus(keyboardMoved() && !takesText ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

QList<QWidget *> FocusKeeper::focusable(QWidget *scope)
{
    QList<QWidget *> found;
    if (!scope)
        return found;
    QWidget *window = scope->window();
    // The focus chain is a ring, so the walk ends when it comes back to the window.
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible() && scope->isAncestorOf(w)
            && !w->focusProxy())
            found << w;
    }
    return found;
}

FocusKeeper::FocusKeeper(QWidget *scope)
    : m_scope(scope)
{
    QWidget *focus = QApplication::focusWidget();
    if (!scope || !focus || !scope->isAncestorOf(focus))
        return;
    const QList<QWidget *> controls = focusable(scope);
    const QStringList keys = numberedKeys(controls);
    const qsizetype at = controls.indexOf(focus);
    if (at < 0) {
        // Focused by a click on a control Tab skips: kept by its name alone.
        m_keys << keyOf(focus) + QStringLiteral("#0");
        return;
    }
    m_keys = keys.mid(0, at + 1);
}

void FocusKeeper::restoreLater() const
{
    // No keys also covers a null scope. Otherwise the scope must still be alive here, as m_scope
    // is a plain pointer.
    if (m_keys.isEmpty())
        return;
    // Queued: the rebuilt controls are shown by their layouts on the next turn.
    QMetaObject::invokeMethod(
        m_scope,
        [scope = QPointer<QWidget>(m_scope), keys = m_keys] {
            if (!scope || !scope->isVisible())
                return;
            QWidget *focus = QApplication::focusWidget();
            if (focus && (scope->isAncestorOf(focus) || focus->window() != scope->window()))
                return; // still inside, or the user went on elsewhere
            const QList<QWidget *> controls = focusable(scope);
            if (controls.isEmpty())
                return;
            const QStringList now = numberedKeys(controls);
            // The same control, or the one that took its place: its number, or the last of its kind.
            const QString wanted = keys.last();
            const QString kind = wanted.section(QLatin1Char('#'), 0, 0);
            const int number = wanted.section(QLatin1Char('#'), 1).toInt();
            QWidget *target = nullptr;
            // Numbers of one kind rise in Tab order, so the last one accepted is the highest not
            // above the wanted. With #2 wanted, #0 to #3 give #2, and if just #0 and #1 are left,
            // #1.
            for (qsizetype i = 0; i < now.size(); ++i) {
                if (now[i].section(QLatin1Char('#'), 0, 0) == kind
                    && (!target || now[i].section(QLatin1Char('#'), 1).toInt() <= number))
                    target = controls[i];
            }
            // Else the nearest control before it that is still there.
            for (qsizetype k = keys.size() - 2; !target && k >= 0; --k) {
                // Here the whole key has to match, number included, searching back from the
                // nearest; with no match the first control takes the focus.
                if (const qsizetype i = now.indexOf(keys[k]); i >= 0)
                    target = controls[i];
            }
            giveFocus(target ? target : controls.first());
        },
        Qt::QueuedConnection);
}
