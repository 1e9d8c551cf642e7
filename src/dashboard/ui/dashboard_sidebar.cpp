#include "dashboard/ui/dashboard_sidebar.h"
#include "shell/ui/focus_ring.h"

#include "dashboard/dashboard_formatters.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/small_views.h"
#include "dictation/app_controller.h"
#include "settings/usage_counters.h"
#include "shell/ui/accessible_controls.h"
#include "shell/ui/palette.h"
#include "shell/updater_controller.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

using namespace DashboardUi;

DashboardSidebar::DashboardSidebar(DashboardContext &context, QMenu *trayMenu, QWidget *parent)
    : RebuildingView(parent), m_context(context), m_trayMenu(trayMenu), m_paneRows(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("Dashboard sections"));
    m_paneRows->setExclusive(true);
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 10, 0);
    column->setSpacing(2);
    connect(&context.state, &DashboardState::paneChanged, this, &DashboardSidebar::scheduleRebuild);
    if (context.updater) {
        connect(context.updater, &UpdaterController::statusChanged, this, &DashboardSidebar::scheduleRebuild);
        connect(context.updater, &UpdaterController::canCheckForUpdatesChanged, this, &DashboardSidebar::scheduleRebuild);
    }
    // The "Update" button is disabled while a dictation or meeting is busy.
    connect(&context.controller, &AppController::isRecordingChanged, this, &DashboardSidebar::scheduleRebuild);
    connect(&context.controller, &AppController::isWorkingChanged, this, &DashboardSidebar::scheduleRebuild);
    rebuildNow();
}

void DashboardSidebar::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), m_context.look().sidebarBackground);
}

QWidget *DashboardSidebar::row(const QString &title, bool selected, bool action, const QString &name)
{
    const DashboardLook look = m_context.look();
    auto *button = new QPushButton(this);
    button->setObjectName(name);
    button->setAccessibleName(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setCheckable(!action);
    button->setChecked(selected);
    if (!action) {
        // The pane rows are one choice: announced as radio buttons, never two checked at once.
        AccessibleControls::setRole(button, QAccessible::RadioButton);
        m_paneRows->addButton(button);
    }
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    FocusRing::attach(button, look.accent, 8);
    const QColor fill = selected ? withAlpha(look.dark ? Palette::accentDark() : Palette::accentLight(), look.dark ? 0.14 : 0.10)
                                 : QColor(Qt::transparent);
    auto *box = new RoundedBox(fill, Qt::transparent, 8, button);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(10, 7, 10, 7);
    line->setSpacing(8);
    line->addWidget(new Dot(6, selected ? Palette::accentMid() : QColor(Qt::transparent), box));
    line->addWidget(text(title, 13, selected ? QFont::DemiBold : QFont::Normal, look.ink, box));
    line->addStretch(1);
    auto *fillLayout = new QHBoxLayout(button);
    fillLayout->setContentsMargins(0, 0, 0, 0);
    fillLayout->addWidget(box);
    button->setMinimumHeight(box->sizeHint().height());
    return button;
}

void DashboardSidebar::rebuild()
{
    const DashboardLook look = m_context.look();
    auto *column = static_cast<QVBoxLayout *>(layout());
    clearLayout(column);
    DashboardState &state = m_context.state;

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 34, 0, 14);
    header->setSpacing(8);
    header->addWidget(new RingGlyph(22, m_context.reduceMotion(), this));
    header->addWidget(text(QStringLiteral("Vantelo"), 13, QFont::Bold, look.ink, this));
    header->addStretch(1);
    column->addLayout(header);

    for (DashboardPane pane : sidebarPanes) {
        QWidget *button = row(toRaw(pane), state.pane() == pane, false, QStringLiteral("pane:") + toRaw(pane));
        connect(static_cast<QPushButton *>(button), &QPushButton::toggled, &state, [s = &state, pane](bool on) {
            if (on)
                s->selectPane(pane);
        });
        column->addWidget(button);
    }

    UsageCounters &counters = m_context.controller.usageCounters();
    auto *feedback = static_cast<QPushButton *>(row(QStringLiteral("Feedback"), false, true, QStringLiteral("feedback")));
    connect(feedback, &QPushButton::clicked, &state, [s = &state, c = &counters] {
        c->increment(UsageEvent::feedbackOpened);
        s->setShowFeedback(true);
    });
    column->addWidget(feedback);
    auto *share = static_cast<QPushButton *>(row(QStringLiteral("Share"), false, true, QStringLiteral("share")));
    connect(share, &QPushButton::clicked, &state, [s = &state, c = &counters] {
        c->increment(UsageEvent::shareOpened);
        s->setShowShare(true);
    });
    column->addWidget(share);
    auto *leaderboard = static_cast<QPushButton *>(row(QStringLiteral("Leaderboard"), state.pane() == DashboardPane::leaderboard,
                                                       false, QStringLiteral("pane:Leaderboard")));
    connect(leaderboard, &QPushButton::toggled, &state, [s = &state](bool on) {
        if (on)
            s->selectPane(DashboardPane::leaderboard);
    });
    column->addWidget(leaderboard);

    // Without a tray the icon's menu has no home: the sidebar carries it.
    if (m_trayMenu && !QSystemTrayIcon::isSystemTrayAvailable()) {
        column->addSpacing(10);
        auto *menu = static_cast<QPushButton *>(row(QStringLiteral("Vantelo menu \u25BE"), false, true, QStringLiteral("trayMenu")));
        menu->setAccessibleName(QStringLiteral("Vantelo menu"));
        AccessibleControls::setRole(menu, QAccessible::ButtonMenu);
        connect(menu, &QPushButton::clicked, this, [this, menu] {
            m_trayMenu->popup(menu->mapToGlobal(QPoint(0, menu->height())));
        });
        column->addWidget(menu);
    }

    column->addStretch(1);
    column->addWidget(updateFooter());
}

QWidget *DashboardSidebar::updateFooter()
{
    const DashboardLook look = m_context.look();
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("updateFooter"));
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(10, 0, 10, 12);
    column->setSpacing(5);
    UpdaterController *updater = m_context.updater;
    const UpdateCheckStatus status = updater ? updater->status() : UpdateCheckStatus{};
    using Kind = UpdateCheckStatus::Result::Kind;

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    const QColor dot = status.result.kind == Kind::available ? Palette::accentMid()
                       : status.result.kind == Kind::current ? Palette::positiveDark()
                                                             : withAlpha(look.secondaryInk, 0.5);
    auto *statusDot = new Dot(6, dot, footer);
    statusDot->setObjectName(QStringLiteral("updateDot"));
    statusRow->addWidget(statusDot);
    QLabel *label = text(QStringLiteral("v") + UpdaterController::currentAppVersion() + QStringLiteral(" \u00B7 ")
                             + DashboardText::updateStatusLabel(status),
                         11, QFont::Normal, look.secondaryInk, footer);
    label->setObjectName(QStringLiteral("updateStatus"));
    statusRow->addWidget(label);
    statusRow->addStretch(1);
    column->addLayout(statusRow);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto linkButton = [&](const QString &title, const QString &name) {
        auto *button = new QPushButton(title, footer);
        button->setObjectName(name);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(DashboardUi::uiFont(11, QFont::DemiBold));
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0; }"
                                             "QPushButton:disabled { color: %2; }")
                                  .arg(look.accent.name(), withAlpha(look.accent, 0.4).name(QColor::HexArgb)));
        FocusRing::attach(button, look.accent, 3);
        buttons->addWidget(button);
        return button;
    };
    QPushButton *check = linkButton(QStringLiteral("Check for updates"), QStringLiteral("checkForUpdates"));
    check->setEnabled(updater && updater->canCheckForUpdates() && !status.isChecking);
    connect(check, &QPushButton::clicked, this, [this] {
        m_context.controller.usageCounters().increment(UsageEvent::updateChecked);
        if (m_context.updater)
            m_context.updater->checkForUpdates();
    });
    if (status.result.kind == Kind::available) {
        QPushButton *update = linkButton(QStringLiteral("Update"), QStringLiteral("installUpdate"));
        update->setToolTip(QStringLiteral("Update to v") + status.result.version);
        update->setEnabled(updater && updater->canCheckForUpdates() && !updater->isBusy());
        connect(update, &QPushButton::clicked, this, [this] {
            UpdaterController *u = m_context.updater;
            if (u && u->status().result.kind == Kind::available && !u->isBusy())
                u->checkForUpdates();
        });
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    QLabel *last = text(DashboardText::lastCheckLine(status.lastSuccessfulCheckAt), 10, QFont::Normal, look.secondaryInk, footer);
    last->setObjectName(QStringLiteral("lastCheck"));
    column->addWidget(last);
    return footer;
}
