/*
 * Holds the progress of a widget and limits how often assistive technology hears of it. attach
 * comes first: it marks the widget, gives it one ProgressTeller as a child and drops the interface
 * made before, so that a new query can reach progressFactory. setValue passes each percentage to
 * the teller, which tells it at once or lets a timer tell the newest one later.
 * AccessibleProgressLine reads the told value from that same teller.
 */
#include "core/ui/accessible_progress.h"

#include "core/ui/accessible_announcement.h"
#include "core/ui/accessible_controls.h"

#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

const char *const kProgressProperty = "vanteloProgress";
constexpr int kToldEveryMs = AccessibleProgress::toldEveryMs;

// Per line: the value shown, the one told, and when.
class ProgressTeller : public QObject {
public:
    explicit ProgressTeller(QWidget *widget)
        : QObject(widget)
        , m_widget(widget)
    {
        setObjectName(QStringLiteral("accessibleProgressTeller"));
        m_wait.setSingleShot(true);
        connect(&m_wait, &QTimer::timeout, this, &ProgressTeller::tell);
    }

    static ProgressTeller *of(const QWidget *widget)
    {
        // ProgressTeller declares no meta-object of its own, so its type alone would match any
        // QObject child; the name set in the constructor picks the right one. Searching direct
        // children only keeps a nested widget's teller out.
        return widget->findChild<ProgressTeller *>(QStringLiteral("accessibleProgressTeller"),
                                                   Qt::FindDirectChildrenOnly);
    }

    std::optional<double> told() const { return m_told; }

    void set(std::optional<double> percent)
    {
        // Clamped before the comparison, so 130 after 100 counts as no change.
        if (percent)
            percent = std::clamp(*percent, 0.0, 100.0);
        if (percent == m_value)
            return;
        m_value = percent;
        // Forgetting the told value makes the next one go out at once, however recent the last
        // event was. No event is sent for the reset itself.
        if (!percent) {
            m_wait.stop();
            m_told.reset();
            return;
        }
        const bool ends = *percent >= 100.0;
        const qint64 since = m_lastTold.isValid() ? m_lastTold.elapsed() : kToldEveryMs;
        if (ends || !m_told || since >= kToldEveryMs) {
            m_wait.stop();
            tell();
        } else if (!m_wait.isActive()) {
            // Reached only with less than the full interval gone, so the wait is positive. If 10
            // was told at 0 ms, 12 at 200 ms starts a wait of 300 ms; 15 at 350 ms leaves it
            // running, and 15 is told at about 500 ms.
            m_wait.start(int(kToldEveryMs - since));
        }
    }

private:
    void tell()
    {
        // The value may have gone back to the told one during the wait, as in 10, 12, 10; then
        // there is nothing to tell.
        if (!m_value || m_value == m_told)
            return;
        // Stored before the event goes out, so a listener that reads the value back in response
        // gets the same number.
        m_told = m_value;
        m_lastTold.start();
        QAccessibleValueChangeEvent event(m_widget, *m_value);
        QAccessible::updateAccessibility(&event);
    }

    // The teller is this widget's child and is deleted with it, so a plain pointer is enough.
    QWidget *m_widget;
    QTimer m_wait;
    QElapsedTimer m_lastTold;
    std::optional<double> m_value;
    std::optional<double> m_told;
};

// Always a progress bar, so that what a screen reader learnt of it once stays true; its value is
// the share told last (0 while none is known), a line's description its text.
class AccessibleProgressLine : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleProgressLine(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ProgressBar)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Description:
            if (const auto *label = qobject_cast<const QLabel *>(widget()))
                return AccessibleAnnouncement::spokenForm(label->text());
            return QAccessibleWidget::text(t);
        case QAccessible::Value:
            // Rounded to whole percent, so 44.6 reads "45%". With nothing told the text is empty,
            // while currentValue() gives 0.
            return told() ? QString::number(qRound(*told())) + QLatin1Char('%') : QString();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // What a screen reader reads is the value told last, so that a read and an event agree.
    QVariant currentValue() const override { return told().value_or(0.0); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    std::optional<double> told() const
    {
        const ProgressTeller *teller = ProgressTeller::of(widget());
        return teller ? teller->told() : std::nullopt;
    }
};

QAccessibleInterface *progressFactory(const QString &, QObject *object)
{
    // The factory is asked about objects of every kind; the widget check is what makes the
    // static_cast below valid.
    if (!object || !object->isWidgetType() || !object->property(kProgressProperty).toBool())
        return nullptr;
    return new AccessibleProgressLine(static_cast<QWidget *>(object));
}

} // namespace

namespace AccessibleProgress {

void attach(QWidget *widget, const QString &name)
{
    static const bool installed = [] {
        QAccessible::installFactory(progressFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kProgressProperty, true);
    // A label with a name of its own tells no new name with each text.
    if (!name.isEmpty())
        widget->setAccessibleName(name);
    // A repeated attach keeps the teller, and with it the current value and the running wait.
    if (!ProgressTeller::of(widget))
        new ProgressTeller(widget);
    AccessibleControls::forgetInterface(widget);
}

void setValue(QWidget *widget, std::optional<double> percent)
{
    if (ProgressTeller *teller = ProgressTeller::of(widget))
        teller->set(percent);
}

std::optional<double> toldValue(const QWidget *widget)
{
    const ProgressTeller *teller = ProgressTeller::of(widget);
    return teller ? teller->told() : std::nullopt;
}

} // namespace AccessibleProgress
