/*
 * Closes a window on Escape or Ctrl+W and presses a button on Return. An event filter owned by the
 * window watches its key presses, and Ctrl+W is a shortcut that ends in the same closeWindow as
 * Escape. The tray callback is stored in that filter, which is looked up among the window's
 * children, so keepWhileOnlyWindow has an effect only after install. Both callbacks are asked at
 * the moment of the key.
 */
#include "core/ui/window_keys.h"

#include "core/ui/accessible_controls.h"
#include "core/ui/focus_rescue.h"
#include "core/ui/focus_scroller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QWidget>

namespace {

// Another shown window of the program a user can work in (tool windows such as the HUD are not).
bool anotherWindowShown(const QWidget *window)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // windowType() leaves out the hint flags, so a frameless or stay-on-top window still
        // compares equal to Qt::Window, while a tool window or popup does not.
        const Qt::WindowType type = top->windowType();
        if (top != window && top->isVisible() && !top->isMinimized() && (type == Qt::Window || type == Qt::Dialog)
            && !window->isAncestorOf(top))
            return true;
    }
    return false;
}

class WindowKeyFilter : public QObject {
public:
    WindowKeyFilter(QWidget *window, std::function<QAbstractButton *()> defaultButton)
        : QObject(window)
        , m_window(window)
        , m_defaultButton(std::move(defaultButton))
    {
    }

    void setTrayShown(std::function<bool()> trayShown) { m_trayShown = std::move(trayShown); }

    void closeWindow()
    {
        if (m_trayShown && !m_trayShown() && !anotherWindowShown(m_window))
            return;
        m_window->close();
    }

protected:
    // Only key presses that the focused control left alone reach the window.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the numeric keypad carries KeypadModifier and would otherwise not count as a
        // plain key.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
        if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
            closeWindow();
            // Handled even when closeWindow left the window open; otherwise a QDialog would go on
            // to close itself on Escape.
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier)
            return pressDefault();
        return false;
    }

private:
    bool pressDefault()
    {
        QWidget *focus = m_window->focusWidget();
        // Return belongs to the text in an editor, so one that lets the key through still does not
        // set off the default button.
        if (qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
            return false;
        if (auto *button = qobject_cast<QAbstractButton *>(focus);
            button && button->isVisible() && button->isEnabled()) {
            button->click();
            return true;
        }
        // Reached when the focus is on no usable button, for example in a line edit. A hidden or
        // disabled default returns false, which leaves the key to the window's own handling.
        QAbstractButton *button = m_defaultButton ? m_defaultButton() : nullptr;
        if (!button || !button->isVisible() || !button->isEnabled())
            return false;
        button->click();
        return true;
    }

    QWidget *m_window;
    std::function<QAbstractButton *()> m_defaultButton;
    std::function<bool()> m_trayShown;
};

WindowKeyFilter *filterOf(QWidget *window)
{
    for (QObject *child : window->children()) {
        // The filter class has no Q_OBJECT macro, which qobject_cast needs, hence dynamic_cast.
        if (auto *filter = dynamic_cast<WindowKeyFilter *>(child))
            return filter;
    }
    return nullptr;
}

} // namespace

void WindowKeys::install(QWidget *window, std::function<QAbstractButton *()> defaultButton)
{
    AccessibleControls::install();
    FocusScroller::install();
    FocusRescue::install();
    auto *filter = new WindowKeyFilter(window, std::move(defaultButton));
    window->installEventFilter(filter);
    auto *closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    closeShortcut->setContext(Qt::WindowShortcut);
    // Goes through closeWindow and not QWidget::close, so that Ctrl+W obeys the tray rule too.
    QObject::connect(closeShortcut, &QShortcut::activated, filter, &WindowKeyFilter::closeWindow);
}

void WindowKeys::closeOnCtrlW(QWidget *dialog)
{
    // No filter is installed here, so the tray rule does not apply. A visible QDialog answers
    // close() with reject(), the same call its Escape makes.
    auto *closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), dialog);
    closeShortcut->setContext(Qt::WindowShortcut);
    QObject::connect(closeShortcut, &QShortcut::activated, dialog, &QWidget::close);
}

void WindowKeys::keepWhileOnlyWindow(QWidget *window, std::function<bool()> trayShown)
{
    if (WindowKeyFilter *filter = filterOf(window))
        filter->setTrayShown(std::move(trayShown));
}
