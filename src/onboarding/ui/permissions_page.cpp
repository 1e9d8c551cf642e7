#include "onboarding/ui/permissions_page.h"

#include "core/ui/accessible_announcement.h"
#include "core/ui/focus_ring.h"
#include "core/ui/hairline.h"
#include "core/ui/palette.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/ui/ob_palette.h"
#include "onboarding/ui/ob_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The permission row's dot.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(8, 13);
    }
    void setGranted(bool granted)
    {
        m_granted = granted;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor faint = OBPalette::of(this).ink;
        faint.setAlphaF(0.16f);
        painter.setBrush(m_granted ? Palette::positiveDark() : faint);
        painter.drawEllipse(QRectF(0, 5, 8, 8));
    }

private:
    bool m_granted = false;
};


QString permissionTitle(Permission permission)
{
    switch (permission) {
    case Permission::microphone:
        return QStringLiteral("Microphone");
    case Permission::accessibility:
        return QStringLiteral("Accessibility");
    case Permission::inputMonitoring:
        return QStringLiteral("Input Monitoring");
    }
    return {};
}

QString permissionReason(Permission permission)
{
    switch (permission) {
    case Permission::microphone:
        return QStringLiteral("so I can hear you");
    case Permission::accessibility:
        return QStringLiteral("so I can type for you");
    case Permission::inputMonitoring:
        return QStringLiteral("so I can feel the key");
    }
    return {};
}

QString permissionDetail(Permission permission)
{
    switch (permission) {
    case Permission::microphone:
        return QStringLiteral("I only listen while the key is held. Nothing is recorded before or after.");
    case Permission::accessibility:
        return QStringLiteral("I press Ctrl+V on your behalf. I don't read what's on your screen.");
    case Permission::inputMonitoring:
        return QStringLiteral("One key \u2014 the one you choose. Every other keystroke passes straight through.");
    }
    return {};
}

} // namespace

PermissionsPage::PermissionsPage(OnboardingFlow &flow, QWidget *parent)
    : OnboardingPage(flow, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_heading = OB::titleLabel(QStringLiteral("Three switches, then we're done."), this);
    layout->addWidget(m_heading);
    layout->addSpacing(6);
    layout->addWidget(
        OB::label(QStringLiteral("Your desktop holds the keys, not me."), 13, 400, QStringLiteral("ink2"), this));
    layout->addSpacing(18);

    auto *card = new OBCard(this);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    for (const Permission permission : allCases<Permission>()) {
        if (permission != Permission::microphone)
            cardLayout->addWidget(Hairline::faint(17, card));
        auto *row = new QWidget(card);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(17, 15, 17, 15);
        rowLayout->setSpacing(12);
        Row parts;
        auto *dot = new StatusDot(row);
        parts.dot = dot;
        rowLayout->addWidget(dot, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(5);
        auto *titleLine = new QHBoxLayout;
        titleLine->setSpacing(6);
        titleLine->addWidget(OB::label(permissionTitle(permission), 14, 600, QStringLiteral("ink"), row));
        titleLine->addWidget(OB::label(permissionReason(permission), 12.5, 400, QStringLiteral("ink2"), row));
        titleLine->addStretch(1);
        texts->addLayout(titleLine);
        parts.detail = OB::wrapped(OB::label(permissionDetail(permission), 12, 400, QStringLiteral("ink3"), row));
        texts->addWidget(parts.detail);
        rowLayout->addLayout(texts, 1);
        parts.allow = new OBButton(QStringLiteral("Allow"), OBButton::Style::capsule, row);
        parts.allow->setPxSize(12.5);
        parts.allow->setPadding(17, 7);
        parts.allow->setAccessibleName(QStringLiteral("Allow %1").arg(permissionTitle(permission)));
        parts.allow->setAccessibleDescription(QStringLiteral("Not allowed yet. ") + permissionDetail(permission));
        rowLayout->addWidget(parts.allow, 0, Qt::AlignTop);
        parts.allowed = OB::label(QStringLiteral("Allowed"), 12.5, 600, QStringLiteral("positive"), row);
        // Read with what was allowed, and told when it comes (see refresh).
        parts.allowed->setAccessibleName(QStringLiteral("%1 allowed").arg(permissionTitle(permission)));
        parts.allowed->setAccessibleDescription(permissionDetail(permission));
        // Tab reaches it where the Allow was, so a user moving through the step hears what each
        // switch is at; the step itself still starts at the first Allow (see firstControl).
        parts.allowed->setFocusPolicy(Qt::TabFocus);
        FocusRing::attach(
            parts.allowed, [label = parts.allowed] { return OBPalette::of(label).accent; }, 4);
        rowLayout->addWidget(parts.allowed, 0, Qt::AlignTop);
        connect(parts.allow, &QAbstractButton::clicked, this, [this, permission] { m_flow.allow(permission); });
        cardLayout->addWidget(row);
        m_rows.insert(permission, parts);
    }
    layout->addWidget(card);
    layout->addSpacing(15);

    auto *help = new QHBoxLayout;
    help->setSpacing(5);
    m_helpQuestion
        = OB::label(QStringLiteral("Clicked Allow and nothing happened?"), 11.5, 400, QStringLiteral("ink3"), this);
    help->addWidget(m_helpQuestion);
    m_openSettings = new OBButton(QStringLiteral("Open Settings"), OBButton::Style::text, this);
    m_openSettings->setPxSize(11.5);
    m_openSettings->setWeight(600);
    m_openSettings->setRole(QStringLiteral("accent"));
    help->addWidget(m_openSettings);
    help->addStretch(1);
    layout->addLayout(help);
    layout->addSpacing(4);
    m_helpText = OB::wrapped(OB::label(QString(), 11.5, 400, QStringLiteral("ink3"), this));
    // It may hold a command to type elsewhere (GNOME's custom shortcut): it can be selected and
    // copied (its Allow copies it too).
    m_helpText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_helpText);
    layout->addStretch(1);

    connect(m_openSettings, &QAbstractButton::clicked, this,
            [this] { m_flow.permissionAccess().openSettings(m_flow.helpPermission()); });
    connect(&flow, &OnboardingFlow::grantedChanged, this, &PermissionsPage::refresh);
    refresh();
}

QWidget *PermissionsPage::firstControl() const
{
    // What was allowed is there to be read, not where the step starts: that is the first switch
    // still to turn on, or the footer once all are on.
    for (const Row &row : m_rows) {
        if (row.allow->isVisibleTo(this) && row.allow->isEnabled())
            return row.allow;
    }
    return nullptr;
}

void PermissionsPage::appear()
{
    m_flow.startPermissionWatch();
    refresh();
}

void PermissionsPage::disappear()
{
    m_flow.stopPermissionWatch();
}

void PermissionsPage::refresh()
{
    // An Allow hides once its switch is on and gives up the focus with it; the focus goes on to
    // the next Allow, or to the footer when none is left, so the keyboard is never left nowhere.
    OBButton *focused = nullptr;
    for (const Row &row : std::as_const(m_rows)) {
        if (row.allow->hasFocus())
            focused = row.allow;
    }
    const bool keyboard = focused && focused->showsKeyboardFocus();
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        const bool granted = m_flow.isGranted(it.key());
        const bool active = m_flow.isActive(it.key());
        static_cast<StatusDot *>(it->dot)->setGranted(granted);
        it->detail->setVisible(active || granted);
        it->allow->setVisible(!granted && active);
        it->allowed->setVisible(granted);
    }
    const PermissionSettingsLink link = m_flow.permissionAccess().settingsLink(m_flow.helpPermission());
    m_openSettings->setVisible(!link.program.isEmpty());
    // Where a permission cannot be granted from here, say why and how; the footer still lets
    // the user go on.
    QString help = link.explanation;
    if (help.isEmpty() && link.program.isEmpty())
        help = QStringLiteral("Check it in your desktop's settings, then come back to this window.");
    m_helpText->setText(m_flow.grantedCount() == 3 ? QString() : help);
    m_helpText->setVisible(!m_helpText->text().isEmpty());
    // Without a settings program to open and nothing to explain, the question would dangle.
    m_helpQuestion->setVisible(!link.program.isEmpty() || m_helpText->isVisibleTo(this));
    if (!focused || focused->isVisibleTo(this))
        return;
    // The Allow just pressed has its outcome in its place; the focus goes on, the outcome is told.
    for (const Row &row : std::as_const(m_rows)) {
        if (row.allow == focused && row.allowed->isVisibleTo(this))
            AccessibleAnnouncement::announce(this, row.allowed->accessibleName());
    }
    for (const Row &row : std::as_const(m_rows)) {
        if (row.allow->isVisibleTo(this)) {
            row.allow->setFocus(keyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
            return;
        }
    }
    emit focusLeft(keyboard);
}
