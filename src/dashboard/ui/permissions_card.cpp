/*
 * Builds the settings card that shows one row per permission, with a single control that follows
 * the permission's status: a badge, a request button or a button to the desktop's settings. The
 * constructor makes all three controls for every row once, and setStatuses() afterwards only
 * switches which of them is visible. controlText() and actionButton() read the answer back from
 * that visibility, so the widgets themselves hold what is shown. A click goes to the Permissions
 * object and changes nothing on the card; the row moves on when setStatuses() is called again.
 */
#include "core/ui/ui_font.h"
#include "dashboard/settings/settings_choices.h"
#include "dashboard/ui/settings_cards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>

namespace {

// The green dot of a granted permission.
class Dot : public QWidget {
public:
    Dot(SettingsTheme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        setFixedSize(6, 6);
    }

protected:
    // The colour is looked up at each paint, so a repaint is enough to follow a theme change.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.color(SettingsTheme::Role::positive));
        painter.drawEllipse(rect());
    }

private:
    SettingsTheme &m_theme;
};

} // namespace

PermissionsCard::PermissionsCard(Permissions &permissions, SettingsTheme &theme, QWidget *parent)
    : SectionCard(QStringLiteral("PERMISSIONS"), theme, parent)
    , m_permissions(permissions)
    , m_theme(theme)
{
    // The order of this list is the order of the rows on the card.
    for (Permission permission : {Permission::microphone, Permission::accessibility, Permission::inputMonitoring}) {
        auto *control = new QWidget(this);
        control->setProperty("keepFont", true);
        auto *layout = new QHBoxLayout(control);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        // Dot and label share one holder, so a single setVisible() in setStatuses() shows or hides
        // both.
        auto *badge = new QWidget(control);
        auto *badgeLayout = new QHBoxLayout(badge);
        badgeLayout->setContentsMargins(0, 0, 0, 0);
        badgeLayout->setSpacing(6);
        badgeLayout->addWidget(new Dot(theme, badge), 0, Qt::AlignVCenter);
        auto *granted = new QLabel(QStringLiteral("Granted"), badge);
        granted->setFont(UiFont::pixels(12));
        theme.bind(granted, SettingsTheme::Role::secondaryInk);
        badgeLayout->addWidget(granted);

        QAbstractButton *grant
            = SettingsRows::plainButton(QStringLiteral("Grant…"), SettingsTheme::Role::accent, 12, theme, control);
        // The desktop's settings program where one is known; otherwise the button explains.
        QAbstractButton *open = SettingsRows::plainButton(QStringLiteral("Open Settings"), SettingsTheme::Role::accent,
                                                          12, theme, control);
        // The permission is captured by value because the loop variable is gone by the time of a
        // click.
        connect(grant, &QAbstractButton::clicked, this, [this, permission] { m_permissions.request(permission); });
        connect(open, &QAbstractButton::clicked, this, [this, permission] { openSettings(permission); });
        layout->addWidget(badge);
        layout->addWidget(grant);
        layout->addWidget(open);
        content()->addWidget(
            SettingsRows::labeledRow(SettingsChoices::permissionLabel(permission), control, theme, this));
        m_rows.append({permission, badge, grant, open});
    }
    connect(&theme, &SettingsTheme::changed, this, [this] { update(); });
    // The empty map makes each row ask for its status directly. It has to come after the loop,
    // since it walks m_rows.
    setStatuses({});
}

void PermissionsCard::setStatuses(const PermissionStatusMap &statuses)
{
    m_statuses = statuses;
    for (const Row &row : m_rows) {
        // Before the watch's first report the system is asked directly: never an empty control.
        const PermissionStatus status
            = statuses.contains(row.permission) ? statuses.value(row.permission) : m_permissions.status(row.permission);
        // The three tests compare one status with three different values, so at most one control
        // is visible in a row.
        row.badge->setVisible(status == PermissionStatus::granted);
        row.grant->setVisible(status == PermissionStatus::undetermined);
        row.open->setVisible(status == PermissionStatus::denied);
    }
}

QString PermissionsCard::controlText(Permission permission) const
{
    for (const Row &row : m_rows) {
        if (row.permission != permission)
            continue;
        // isVisibleTo() ignores whether the card itself is on screen, so the answer is right even
        // before the window is shown or while another page covers it.
        if (row.badge->isVisibleTo(this))
            return QStringLiteral("Granted");
        if (row.grant->isVisibleTo(this))
            return row.grant->text();
        if (row.open->isVisibleTo(this))
            return row.open->text();
    }
    return {};
}

QAbstractButton *PermissionsCard::actionButton(Permission permission) const
{
    for (const Row &row : m_rows) {
        // The settings button is the fallback: a granted permission also yields it, although it is
        // hidden then.
        if (row.permission == permission)
            return row.grant->isVisibleTo(this) ? row.grant : row.open;
    }
    // A permission without a row gives null, so callers have to check.
    return nullptr;
}

void PermissionsCard::openSettings(Permission permission)
{
    if (m_permissions.openSettings(permission))
        return;
    // No settings program for this on this desktop: say what to do instead.
    const PermissionSettingsLink link = m_permissions.settingsLink(permission);
    auto *box = new QMessageBox(QMessageBox::Information, SettingsChoices::permissionLabel(permission),
                                link.explanation.isEmpty()
                                    ? QStringLiteral("This desktop has no settings page for this permission.")
                                    : link.explanation,
                                QMessageBox::Close, window());
    // open() returns at once, so the box must outlive this function; it frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("permissionExplanation"));
    box->open();
}
