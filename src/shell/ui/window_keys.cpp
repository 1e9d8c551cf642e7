/*
 * Gives a window its keys: Escape and Ctrl+W close it, Return or Enter presses a button. The plain
 * keys pass through an event filter on the window, while Ctrl+W is a shortcut that works wherever
 * the focus is inside it.
 */
#include "shell/ui/window_keys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QWidget>

namespace {

class WindowKeyFilter : public QObject {
public:
    WindowKeyFilter(QWidget *window, std::function<QAbstractButton *()> defaultButton)
        : QObject(window)
        , m_window(window)
        , m_defaultButton(std::move(defaultButton))
    {
    }

protected:
    // Only key presses that the focused control left alone reach the window.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad arrives with the keypad modifier and would otherwise fail the
        // test for no modifiers.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
        if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
            m_window->close();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier)
            return pressDefault();
        return false;
    }

private:
    // A focused text editor keeps Return for itself, and a usable focused button goes before the
    // default one. The default is asked for at each press, so it may change over time. False lets
    // the key travel on.
    bool pressDefault()
    {
        QWidget *focus = m_window->focusWidget();
        if (qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
            return false;
        if (auto *button = qobject_cast<QAbstractButton *>(focus); button && button->isVisible() && button->isEnabled()) {
            button->click();
            return true;
        }
        QAbstractButton *button = m_defaultButton ? m_defaultButton() : nullptr;
        if (!button || !button->isVisible() || !button->isEnabled())
            return false;
        button->click();
        return true;
    }

    // A plain pointer is enough, as the window is the filter's parent and deletes it.
    QWidget *m_window;
    std::function<QAbstractButton *()> m_defaultButton;
};

} // namespace

void WindowKeys::install(QWidget *window, std::function<QAbstractButton *()> defaultButton)
{
    window->installEventFilter(new WindowKeyFilter(window, std::move(defaultButton)));
    auto *closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    closeShortcut->setContext(Qt::WindowShortcut);
    QObject::connect(closeShortcut, &QShortcut::activated, window, &QWidget::close);
}
