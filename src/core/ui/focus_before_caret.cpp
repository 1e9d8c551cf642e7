#include "core/ui/focus_before_caret.h"

#include "core/ui/quiet_accessibility.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

bool placesCaret(const QObject *object)
{
    return qobject_cast<const QLineEdit *>(object) || qobject_cast<const QPlainTextEdit *>(object)
        || qobject_cast<const QTextEdit *>(object) || qobject_cast<const QAbstractSpinBox *>(object);
}

class FocusFirst : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn || watched == m_delivering || !placesCaret(watched))
            return QObject::eventFilter(watched, event);
        // The field's caret and selection, placed while it takes the focus, are not told: Qt tells
        // the focus right after, and a screen reader reads the caret with it. Told first (as Qt
        // does), they would make the reader take the field as focused already and say nothing.
        // A focus told here as well would not do: the reader drops the first of two alike.
        m_delivering = watched;
        {
            const QuietAccessibility quiet;
            QCoreApplication::sendEvent(watched, event);
        }
        m_delivering = nullptr;
        return true;
    }

private:
    QObject *m_delivering = nullptr;
};

} // namespace

namespace FocusBeforeCaret {

void install()
{
    auto *app = QCoreApplication::instance();
    if (!app || app->property("vanteloFocusBeforeCaret").toBool())
        return;
    app->setProperty("vanteloFocusBeforeCaret", true);
    app->installEventFilter(new FocusFirst(app));
}

} // namespace FocusBeforeCaret
