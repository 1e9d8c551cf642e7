/*
 * Gives a window one shortcut per distinct key sequence in a menu and looks the action up again at
 * each press. The sequences are collected once, at install, so a key the menu gains afterwards is
 * not covered.
 */
#include "core/ui/menu_shortcuts.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QShortcut>

void MenuShortcuts::install(QWidget *window, QMenu *menu)
{
    QList<QKeySequence> keys;
    for (const QAction *action : menu->actions()) {
        // Two shortcuts with the same keys in one window would be ambiguous, and Qt would then not
        // emit activated.
        if (!action->shortcut().isEmpty() && !keys.contains(action->shortcut()))
            keys << action->shortcut();
    }
    for (const QKeySequence &key : std::as_const(keys)) {
        auto *shortcut = new QShortcut(key, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, [key, menu = QPointer<QMenu>(menu)] {
            if (!menu)
                return;
            for (QAction *action : menu->actions()) {
                if (action->shortcut() == key && action->isEnabled()) {
                    action->trigger();
                    return;
                }
            }
        });
    }
}
