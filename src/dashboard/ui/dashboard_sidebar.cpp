/*
 * Builds the dashboard's left column and keeps it in step with the chosen pane, the updater and
 * dictation. rebuild() discards and remakes the widgets, filling m_rows and m_footer with pointers
 * into them; showChosenPane() and showUpdateStatus() then restyle only what those pointers reach.
 * Choosing a pane row sets the pane in DashboardState, whose paneChanged signal comes back to mark
 * the row. Feedback and Share likewise only raise a flag in that state.
 */
#include "dashboard/ui/dashboard_sidebar.h"

#include "core/ui/focus_ring.h"
#include "core/ui/look.h"

#include "core/ui/accessible_controls.h"
#include "core/ui/palette.h"
#include "core/ui/radio_group_keys.h"
#include "dashboard/dashboard_formatters.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/small_views.h"
#include "dictation/dictation_activity.h"
#include "settings/usage_counters.h"
#include "updates/updater_controller.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

using namespace DashboardUi;

DashboardSidebar::DashboardSidebar(DashboardContext &context, QMenu *trayMenu, QWidget *parent)
    : RebuildingView(parent)
    , m_context(context)
    , m_trayMenu(trayMenu)
    , m_paneRows(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("Dashboard sections"));
    m_paneRows->setExclusive(true);
    RadioGroupKeys::install(m_paneRows);
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 10, 0);
    column->setSpacing(2);
    // The connections to the state, updater and dictation are made once, here. rebuild() runs
    // again on each change of appearance and would otherwise add a duplicate every time.
    connect(&context.state, &DashboardState::paneChanged, this, &DashboardSidebar::showChosenPane);
    if (context.updater) {
        connect(context.updater, &UpdaterController::statusChanged, this, &DashboardSidebar::showUpdateStatus);
        connect(context.updater, &UpdaterController::canCheckForUpdatesChanged, this,
                &DashboardSidebar::showUpdateStatus);
    }
    // The "Update" button is disabled while a dictation or meeting is busy.
    connect(&context.dictation, &DictationActivity::isRecordingChanged, this, &DashboardSidebar::showUpdateStatus);
    connect(&context.dictation, &DictationActivity::isWorkingChanged, this, &DashboardSidebar::showUpdateStatus);
    // Comes last because rebuild() casts layout() to the column and adds rows to the button group,
    // both made above.
    rebuildNow();
}

void DashboardSidebar::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), m_context.look().sidebarBackground);
}

// Makes a flat button covered by a box that does the visible drawing, while the button supplies
// the clicks, the keyboard and the checked state. An action row is not checkable. The caller must
// add the button to the column. The returned pane is a placeholder that addPaneRow() overwrites
// and action rows leave unread.
DashboardSidebar::PaneRow DashboardSidebar::row(const QString &title, bool action, const QString &name)
{
    const Look look = m_context.look();
    auto *button = new QPushButton(this);
    button->setObjectName(name);
    button->setAccessibleName(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setCheckable(!action);
    // The ring is its only focus mark: no style's own focus box inside it.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; outline: none; }"));
    FocusRing::attach(button, look.accent, 8);
    auto *box = new RoundedBox(Qt::transparent, Qt::transparent, 8, button);
    // The box covers the whole button, so mouse events are made to pass through it and its
    // children to the button beneath.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(10, 7, 10, 7);
    line->setSpacing(8);
    auto *dot = new Dot(6, Qt::transparent, box);
    line->addWidget(dot);
    QLabel *label = text(title, 13, QFont::Normal, look.ink, box);
    line->addWidget(label);
    line->addStretch(1);
    auto *fillLayout = new QHBoxLayout(button);
    fillLayout->setContentsMargins(0, 0, 0, 0);
    fillLayout->addWidget(box);
    // A push button's size hint comes from its own text and icon, both empty here, not from the
    // layout inside it. Without this minimum the row could be too low for its label.
    button->setMinimumHeight(box->sizeHint().height());
    return {DashboardPane::home, button, box, dot, label};
}

void DashboardSidebar::addPaneRow(DashboardPane pane, const QString &title)
{
    PaneRow paneRow = row(title, false, QStringLiteral("pane:") + toRaw(pane));
    paneRow.pane = pane;
    QPushButton *button = paneRow.button;
    // The pane rows are one choice: announced as radio buttons, never two checked at once. Tab
    // enters the group on the chosen row and the arrow keys choose another, as in any radio group.
    AccessibleControls::setRole(button, QAccessible::RadioButton);
    m_paneRows->addButton(button);
    // Listens to toggled rather than clicked, so a choice made with the arrow keys counts too. One
    // switch toggles two rows, the old one off and the new one on, and only the second selects a
    // pane. The setChecked() in showChosenPane() also arrives here, asking for the pane that is
    // already chosen.
    connect(button, &QPushButton::toggled, &m_context.state, [s = &m_context.state, pane](bool on) {
        if (on)
            s->selectPane(pane);
    });
    static_cast<QVBoxLayout *>(layout())->addWidget(button);
    m_rows.append(paneRow);
}

void DashboardSidebar::showChosenPane()
{
    const Look look = m_context.look();
    const DashboardPane chosen = m_context.state.pane();
    const QColor fill = withAlpha(look.dark ? Palette::accentDark() : Palette::accentLight(), look.dark ? 0.14 : 0.10);
    for (const PaneRow &paneRow : std::as_const(m_rows)) {
        const bool selected = paneRow.pane == chosen;
        // In an exclusive group, setChecked(false) on the checked button has no effect. If the old
        // row comes first in the loop it stays checked until the new row's setChecked(true)
        // unchecks it through the group; if the new row comes first, the old one is already off
        // when reached.
        paneRow.button->setChecked(selected);
        paneRow.box->setColors(selected ? fill : QColor(Qt::transparent), Qt::transparent);
        paneRow.dot->setColor(selected ? Palette::accentMid() : QColor(Qt::transparent));
        // Starting from the label's present font keeps its family and size, so only the weight
        // changes.
        QFont font = paneRow.title->font();
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        paneRow.title->setFont(font);
    }
}

void DashboardSidebar::rebuild()
{
    // Colours read here and in the helpers are fixed into labels and style sheets, so a change of
    // appearance needs a full rebuild; a repaint alone would leave the old ones.
    const Look look = m_context.look();
    auto *column = static_cast<QVBoxLayout *>(layout());
    clearLayout(column);
    // Both hold pointers to widgets just deleted, so they are emptied before anything can reach
    // them. A null m_footer.check also makes showUpdateStatus() return early until the new footer
    // exists.
    m_rows.clear();
    m_footer = {};

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 34, 0, 14);
    header->setSpacing(8);
    header->addWidget(new RingGlyph(22, m_context.reduceMotion(), this));
    header->addWidget(text(QStringLiteral("Vantelo"), 13, QFont::Bold, look.ink, this));
    header->addStretch(1);
    column->addLayout(header);

    for (DashboardPane pane : sidebarPanes)
        addPaneRow(pane, toRaw(pane));

    DashboardState &state = m_context.state;
    UsageCounters &counters = m_context.counters;
    QPushButton *feedback = row(QStringLiteral("Feedback"), true, QStringLiteral("feedback")).button;
    // The row opens nothing itself: DashboardView listens for the flag's change and presents the
    // sheet, and lowers the flag again when the sheet closes.
    connect(feedback, &QPushButton::clicked, &state, [s = &state, c = &counters] {
        c->increment(UsageEvent::feedbackOpened);
        s->setShowFeedback(true);
    });
    column->addWidget(feedback);
    QPushButton *share = row(QStringLiteral("Share"), true, QStringLiteral("share")).button;
    connect(share, &QPushButton::clicked, &state, [s = &state, c = &counters] {
        c->increment(UsageEvent::shareOpened);
        s->setShowShare(true);
    });
    column->addWidget(share);
    // Stands below the two action rows in the column, yet joins the same button group and m_rows,
    // so choosing it unchecks the pane rows above.
    addPaneRow(DashboardPane::leaderboard, QStringLiteral("Leaderboard"));

    // Without a tray the icon's menu has no home: the sidebar carries it.
    if (m_trayMenu && !QSystemTrayIcon::isSystemTrayAvailable()) {
        column->addSpacing(10);
        PaneRow menuRow = row(QStringLiteral("Vantelo menu"), true, QStringLiteral("trayMenu"));
        QPushButton *menu = menuRow.button;
        // The triangle is drawn, not named; the role says the row opens a menu.
        menuRow.title->setText(QStringLiteral("Vantelo menu \u25BE"));
        AccessibleControls::setRole(menu, QAccessible::ButtonMenu);
        // The point (0, height) is the row's bottom-left corner, so the menu opens directly
        // beneath it.
        connect(menu, &QPushButton::clicked, this,
                [this, menu] { m_trayMenu->popup(menu->mapToGlobal(QPoint(0, menu->height()))); });
        column->addWidget(menu);
    }

    column->addStretch(1);
    column->addWidget(updateFooter());
    // New rows start unmarked and the new footer's labels blank, so both are brought up to date
    // once all the widgets exist.
    showChosenPane();
    showUpdateStatus();
}

// Lays out the footer and stores its parts in m_footer without any status; showUpdateStatus()
// fills them in.
QWidget *DashboardSidebar::updateFooter()
{
    const Look look = m_context.look();
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("updateFooter"));
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(10, 0, 10, 12);
    column->setSpacing(5);

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_footer.dot = new Dot(6, Qt::transparent, footer);
    m_footer.dot->setObjectName(QStringLiteral("updateDot"));
    statusRow->addWidget(m_footer.dot);
    m_footer.status = text(QString(), 11, QFont::Normal, look.secondaryInk, footer);
    m_footer.status->setObjectName(QStringLiteral("updateStatus"));
    statusRow->addWidget(m_footer.status);
    statusRow->addStretch(1);
    column->addLayout(statusRow);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto linkButton = [&](const QString &title, const QString &name) {
        auto *button = new QPushButton(title, footer);
        button->setObjectName(name);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(UiFont::logical(11, QFont::DemiBold));
        // The disabled colour is the accent with reduced alpha. A plain name() would drop the
        // alpha, hence the #AARRGGBB form.
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0; }"
                           "QPushButton:disabled { color: %2; }")
                .arg(look.accent.name(), withAlpha(look.accent, 0.4).name(QColor::HexArgb)));
        FocusRing::attach(button, look.accent, 3);
        buttons->addWidget(button);
        return button;
    };
    using Kind = UpdateCheckStatus::Result::Kind;
    m_footer.check = linkButton(QStringLiteral("Check for updates"), QStringLiteral("checkForUpdates"));
    connect(m_footer.check, &QPushButton::clicked, this, [this] {
        m_context.counters.increment(UsageEvent::updateChecked);
        if (m_context.updater)
            m_context.updater->checkForUpdates();
    });
    m_footer.update = linkButton(QStringLiteral("Update"), QStringLiteral("installUpdate"));
    // Starts the same call as the check link, but only while an update is on offer and the updater
    // is idle. Both are read at the moment of the click, not taken from the button's last drawn
    // state.
    connect(m_footer.update, &QPushButton::clicked, this, [this] {
        UpdaterController *u = m_context.updater;
        if (u && u->status().result.kind == Kind::available && !u->isBusy())
            u->checkForUpdates();
    });
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_footer.lastCheck = text(QString(), 10, QFont::Normal, look.secondaryInk, footer);
    m_footer.lastCheck->setObjectName(QStringLiteral("lastCheck"));
    column->addWidget(m_footer.lastCheck);
    return footer;
}

void DashboardSidebar::showUpdateStatus()
{
    if (!m_footer.check)
        return;
    const Look look = m_context.look();
    UpdaterController *updater = m_context.updater;
    // Without an updater a default status stands in, so the footer still shows the program's
    // version while the check link stays disabled.
    const UpdateCheckStatus status = updater ? updater->status() : UpdateCheckStatus{};
    using Kind = UpdateCheckStatus::Result::Kind;
    m_footer.dot->setColor(status.result.kind == Kind::available     ? Palette::accentMid()
                               : status.result.kind == Kind::current ? Palette::positiveDark()
                                                                     : withAlpha(look.secondaryInk, 0.5));
    m_footer.status->setText(QStringLiteral("v") + UpdaterController::currentAppVersion() + QStringLiteral(" \u00B7 ")
                             + DashboardText::updateStatusLabel(status));
    m_footer.check->setEnabled(updater && updater->canCheckForUpdates() && !status.isChecking);
    const bool available = status.result.kind == Kind::available;
    // Availability decides whether the link shows, and the updater's readiness whether it works:
    // an available update with isBusy() true gives a visible but faded link that keeps its
    // tooltip, while any other result hides it.
    m_footer.update->setVisible(available);
    m_footer.update->setToolTip(available ? QStringLiteral("Update to v") + status.result.version : QString());
    m_footer.update->setEnabled(available && updater && updater->canCheckForUpdates() && !updater->isBusy());
    m_footer.lastCheck->setText(DashboardText::lastCheckLine(status.lastSuccessfulCheckAt));
}
