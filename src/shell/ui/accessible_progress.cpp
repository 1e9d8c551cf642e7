/*
 * Makes a text label appear to assistive technology as a progress bar whose changes are told at a
 * limited rate. attach marks the label with a name property, which the factory looks for, and
 * hangs a ProgressTeller under it as a child. setValue goes to that teller, which holds back quick
 * changes, and AccessibleProgressLine reads from it the value told last. A label has to be
 * attached first, since values set without a teller are dropped.
 */
#include "shell/ui/accessible_progress.h"

#include "shell/ui/accessible_announcement.h"
#include "shell/ui/accessible_controls.h"

#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

const char *const kNameProperty = "vanteloProgressName";
constexpr int kToldEveryMs = 500;

// Per line: the value shown, the one told, and when.
class ProgressTeller : public QObject {
public:
    explicit ProgressTeller(QLabel *label) : QObject(label), m_label(label)
    {
        setObjectName(QStringLiteral("accessibleProgressTeller"));
        m_wait.setSingleShot(true);
        connect(&m_wait, &QTimer::timeout, this, &ProgressTeller::tell);
    }

    static ProgressTeller *of(const QLabel *label)
    {
        // Found by object name among the label's direct children, so this name must stay the one
        // set in the constructor.
        return label->findChild<ProgressTeller *>(QStringLiteral("accessibleProgressTeller"), Qt::FindDirectChildrenOnly);
    }

    std::optional<double> told() const { return m_told; }

    void set(std::optional<double> percent)
    {
        if (percent)
            percent = std::clamp(*percent, 0.0, 100.0);
        if (percent == m_value)
            return;
        m_value = percent;
        // Losing the value sends no event. Clearing m_told makes the next known value go out at
        // once, however short the time since the last event.
        if (!percent) {
            m_wait.stop();
            m_told.reset();
            return;
        }
        const bool ends = *percent >= 100.0;
        const qint64 since = m_lastTold.isValid() ? m_lastTold.elapsed() : kToldEveryMs;
        // Suppose 10 is told at 0 ms and 20 comes at 200 ms: the timer starts with 300 ms. A 25 at
        // 400 ms only replaces m_value, and at 500 ms the timer tells 25. The first value and 100
        // skip the wait.
        if (ends || !m_told || since >= kToldEveryMs) {
            m_wait.stop();
            tell();
        } else if (!m_wait.isActive()) {
            m_wait.start(int(kToldEveryMs - since));
        }
    }

private:
    void tell()
    {
        // The value can return to the one already told while the timer runs (10, then 12, then 10
        // again); there is then nothing to tell.
        if (!m_value || m_value == m_told)
            return;
        // Stored before the event goes out, so that a reader who asks back during the update gets
        // the same number.
        m_told = m_value;
        m_lastTold.start();
        QAccessibleValueChangeEvent event(m_label, *m_value);
        QAccessible::updateAccessibility(&event);
    }

    QLabel *m_label;
    QTimer m_wait;
    QElapsedTimer m_lastTold;
    std::optional<double> m_value;
    std::optional<double> m_told;
};

// Always a progress bar, so that what a screen reader learnt of it once stays true; its value is
// the share told last (0 while none is known), its description the line's text.
class AccessibleProgressLine : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleProgressLine(QLabel *label) : QAccessibleWidget(label, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return label()->property(kNameProperty).toString();
        case QAccessible::Description:
            return AccessibleAnnouncement::spokenForm(label()->text());
        case QAccessible::Value:
            // A told 41.6 reads as "42%". While nothing is told this text is empty, although
            // currentValue gives 0.
            return told() ? QString::number(qRound(*told())) + QLatin1Char('%') : QString();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the value interface has an address of its own
        // within the object, which a plain `this` would miss.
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
    QLabel *label() const { return static_cast<QLabel *>(widget()); }
    std::optional<double> told() const
    {
        const ProgressTeller *teller = ProgressTeller::of(label());
        return teller ? teller->told() : std::nullopt;
    }
};

QAccessibleInterface *progressFactory(const QString &, QObject *object)
{
    auto *label = qobject_cast<QLabel *>(object);
    if (!label || !label->property(kNameProperty).isValid())
        return nullptr;
    return new AccessibleProgressLine(label);
}

} // namespace

namespace AccessibleProgress {

void attach(QLabel *label, const QString &name)
{
    static const bool installed = [] {
        QAccessible::installFactory(progressFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Set before the accessible name, because setting that name can make Qt ask for an interface,
    // and the factory knows the label by this property.
    label->setProperty(kNameProperty, name);
    // A label with a name of its own tells no new name with each text.
    label->setAccessibleName(name);
    // Attaching again changes the name but keeps the teller, with its value and its timing.
    if (!ProgressTeller::of(label))
        new ProgressTeller(label);
    AccessibleControls::forgetInterface(label);
}

void setValue(QLabel *label, std::optional<double> percent)
{
    if (ProgressTeller *teller = ProgressTeller::of(label))
        teller->set(percent);
}

// Can lag behind setValue by up to kToldEveryMs while a change waits for the timer.
std::optional<double> toldValue(const QLabel *label)
{
    const ProgressTeller *teller = ProgressTeller::of(label);
    return teller ? teller->told() : std::nullopt;
}

} // namespace AccessibleProgress
