/*
 * Publishes the percentage of a hand-drawn bar to assistive technology, with changes spaced by an
 * interval. setFraction stores the newest whole percent; publish sends it and starts the
 * single-shot timer, whose timeout calls publish again and so sends whatever arrived in between. A
 * factory installed for the whole process recognises a widget by its OBAccessibleProgress child
 * and gives it an interface that reads back the published percent, so a query and the last event
 * agree.
 */
#include "onboarding/ui/ob_accessible_progress.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

OBAccessibleProgress *progressOf(QObject *object)
{
    return object ? object->findChild<OBAccessibleProgress *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

class ProgressInterface : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::ProgressBar) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return QStringLiteral("%1%").arg(percent());
        return QAccessibleWidget::text(type);
    }
    QVariant currentValue() const override { return percent(); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    int percent() const
    {
        const OBAccessibleProgress *progress = progressOf(widget());
        return progress ? progress->publishedPercent() : 0;
    }
};

QAccessibleInterface *progressFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType() || !progressOf(object))
        return nullptr;
    return new ProgressInterface(static_cast<QWidget *>(object));
}

} // namespace

OBAccessibleProgress::OBAccessibleProgress(QWidget *bar)
    : QObject(bar)
    , m_bar(bar)
{
    // The function-local static installs the factory once, with the first bar.
    static const bool installed = [] {
        QAccessible::installFactory(progressFactory);
        return true;
    }();
    Q_UNUSED(installed);
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &OBAccessibleProgress::publish);
}

void OBAccessibleProgress::setFraction(double fraction)
{
    // NaN is caught before the clamp and reads as 100; otherwise 0.426 gives 43 and 1.7 gives 100.
    m_percent = std::isnan(fraction) ? 100 : int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
    // The first change goes out at once, the ones after it when the interval is over.
    if (!m_timer.isActive())
        publish();
}

void OBAccessibleProgress::publish()
{
    // An unchanged value leaves the timer stopped, so the next change goes out at once. When 10 is
    // sent and 11 and 12 follow within the interval, the timeout sends 12 alone.
    if (m_percent == m_published)
        return;
    m_published = m_percent;
    QAccessibleValueChangeEvent event(m_bar, m_published);
    QAccessible::updateAccessibility(&event);
    m_timer.start();
}
