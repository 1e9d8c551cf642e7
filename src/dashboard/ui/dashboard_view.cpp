#include "dashboard/ui/dashboard_view.h"

#include "community/analytics_identity_store.h"
#include "core/motion.h"
#include "core/notification_hub.h"
#include "core/ui/accessible_announcement.h"
#include "core/ui/app_buttons.h"
#include "core/ui/app_icon.h"
#include "core/ui/focus_keeper.h"
#include "core/ui/look.h"
#include "core/ui/menu_shortcuts.h"
#include "core/ui/quiet_accessibility.h"
#include "core/ui/sheet_outside_click_dismissal.h"
#include "core/ui/window_keys.h"
#include "dashboard/history_actions.h"
#include "dashboard/ui/dashboard_sidebar.h"
#include "dashboard/ui/history_pane.h"
#include "dashboard/ui/home_pane.h"
#include "dashboard/ui/leaderboard_pane.h"
#include "dashboard/ui/personalize_pane.h"
#include "dictation/pasteboard.h"
#include "platform/desktop_appearance.h"
#include "settings/usage_counters.h"
#include "updates/updater_controller.h"

#include <optional>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

using namespace DashboardUi;

namespace {

// Below a pane's last card.
constexpr int paneBottomMargin = 30;

} // namespace

bool DashboardContext::dark() const
{
    return appearance && appearance->isDark();
}

bool DashboardContext::reduceMotion() const
{
    return appearance && appearance->reduceMotion();
}

DashboardView::DashboardView(const DashboardSources &sources, Services services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_state(sources.counters, sources.identity.identity().displayName)
    , m_csat(sources.settings, sources.dictation, sources.counters, sources.clock, m_state)
{
    setWindowTitle(QString::fromLatin1(CsatTrigger::dashboardTitle));
    setObjectName(QStringLiteral("dashboard"));
    // Escape and Ctrl+W put the dashboard away; the program stays in the tray. Without a tray
    // they would leave the program with no window: then they put it away only while another shows.
    WindowKeys::install(this);
    WindowKeys::keepWhileOnlyWindow(this,
                                    [this] { return m_services.trayIconVisible && m_services.trayIconVisible(); });
    // The program's menu lives here too (the sidebar's "Vantelo menu" where there is no tray):
    // the keys it shows beside its entries, Ctrl+Q for Quit among them, work in this window.
    if (m_services.trayMenu)
        MenuShortcuts::install(this, m_services.trayMenu);
    // A laptop's 768 lines less its panel cannot hold the full minimum height: the screen's
    // available height is the limit there (window placement takes off the frame once shown).
    const QScreen *display = QGuiApplication::primaryScreen();
    const int height = display ? std::min(minimumHeight, display->availableGeometry().height()) : minimumHeight;
    setMinimumSize(minimumWidth, height);
    resize(minimumWidth, height);
    DictationPasteboard &pasteboard = m_services.pasteboard ? *m_services.pasteboard : systemClipboard();
    m_context.reset(new DashboardContext{sources, m_state, m_services.appearance, m_services.updater, pasteboard,
                                         m_copyFeedback, m_services.hosted, m_services.trayIconVisible});

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new DashboardSidebar(*m_context, m_services.trayMenu, this);
    row->addWidget(m_sidebar);
    row->addSpacing(1); // the divider, painted by this widget
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("contentColumn"));
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setSpacing(0);
    row->addWidget(m_content, 1);

    // Queued: the button that asked for the switch belongs to the pane being replaced.
    connect(&m_state, &DashboardState::paneChanged, this, &DashboardView::placePane, Qt::QueuedConnection);
    connect(&m_state, &DashboardState::showInterviewChanged, this, [this] {
        presentSheet(m_services.hosted.knowMeInterview, QStringLiteral("Know Me"), m_state.showInterview(),
                     m_interviewSheet, [this] { m_state.setShowInterview(false); });
    });
    connect(&m_state, &DashboardState::showFeedbackChanged, this, [this] {
        presentSheet(m_services.hosted.feedbackSheet, QStringLiteral("Feedback"), m_state.showFeedback(),
                     m_feedbackSheet, [this] { m_state.setShowFeedback(false); });
    });
    connect(&m_state, &DashboardState::showShareChanged, this, [this] {
        presentSheet(m_services.hosted.shareSheet, QStringLiteral("Share"), m_state.showShare(), m_shareSheet,
                     [this] { m_state.setShowShare(false); });
    });
    connect(&m_state, &DashboardState::showDeleteHistoryChanged, this, [this] {
        if (m_state.showDeleteHistory())
            QMetaObject::invokeMethod(this, &DashboardView::confirmDeleteHistory, Qt::QueuedConnection);
    });
    connect(&m_state, &DashboardState::showCsatChanged, this, &DashboardView::updateCsatOverlay);
    connect(&m_state, &DashboardState::confettiChanged, this, &DashboardView::updateConfettiOverlay);
    if (m_services.appearance)
        connect(m_services.appearance, &DesktopAppearance::changed, this, &DashboardView::rebuildAll);
    // Five stars on the satisfaction card.
    connect(&NotificationHub::instance(), &NotificationHub::csatCelebrate, this,
            [this] { m_csat.celebrate(m_context->reduceMotion()); });

    // The satisfaction card is considered whenever Vantelo or one of its windows takes the focus.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState appState) {
        if (appState == Qt::ApplicationActive)
            maybeShowCsat();
    });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (window)
            maybeShowCsat();
    });
    // Queued: a scroll view moves to the control Tab chose after the focus has moved.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        // Where the keyboard was before it entered the card is where it goes back when the card closes.
        if (m_csatCard && old && now && isAncestorOf(old) && !m_csatCard->isAncestorOf(old)
            && m_csatCard->isAncestorOf(now))
            m_focusBeforeCard = old;
        if (m_csatCard && now && isAncestorOf(now) && !m_csatCard->isAncestorOf(now))
            QMetaObject::invokeMethod(
                this, [this, control = QPointer<QWidget>(now)] { keepFocusClearOfCard(control); },
                Qt::QueuedConnection);
    });
    placePane();
}

DashboardView::~DashboardView()
{
    delete m_interviewSheet;
    delete m_feedbackSheet;
    delete m_shareSheet;
}

void DashboardView::paintEvent(QPaintEvent *)
{
    const Look look = m_context->look();
    QPainter painter(this);
    painter.fillRect(rect(), look.contentBackground);
    painter.fillRect(QRect(DashboardSidebar::width, 0, 1, height()), look.sidebarBackground);
    painter.fillRect(QRect(DashboardSidebar::width, 0, 1, height()), look.hairline);
}

void DashboardView::rebuildAll()
{
    m_sidebar->rebuildNow();
    placePane();
    update();
}

void DashboardView::placePane()
{
    auto *contentLayout = static_cast<QVBoxLayout *>(m_content->layout());
    clearLayout(contentLayout);
    m_scroll = nullptr;
    const DashboardPane pane = m_state.pane();
    const Look look = m_context->look();

    // Other panes keep 12 of their right padding inside the scroll view, beside its bar.
    contentLayout->setContentsMargins(30, 26, pane == DashboardPane::meetings ? 30 : 18, 0);
    keepContentClearOfCard();
    if (pane == DashboardPane::meetings) {
        // The meetings view scrolls on its own and fills the column.
        if (m_services.hosted.meetingsView) {
            {
                // Made in one go: told to a screen reader when it is shown, not widget by widget.
                const QuietAccessibility quiet;
                m_pane = m_services.hosted.meetingsView(*m_context, m_content);
            }
            contentLayout->addWidget(m_pane, 1);
        } else {
            m_pane = nullptr;
            contentLayout->addStretch(1);
        }
        return;
    }

    m_scroll = new QScrollArea(m_content);
    m_scroll->setObjectName(QStringLiteral("paneScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The controls inside take the keyboard focus; the pane itself is scrolled by moving it.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette scrollPalette = m_scroll->palette();
    scrollPalette.setColor(QPalette::Window, look.contentBackground);
    m_scroll->setPalette(scrollPalette);
    m_scroll->viewport()->setAutoFillBackground(false);
    // A slim bar in the dashboard's own colours, clear of the cards' right edge.
    m_scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px;"
                       " min-height: 32px; margin: 0 2px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(withAlpha(look.secondaryInk, 0.45).name(QColor::HexArgb)));
    // The pane is made away from the screen in one go: told to a screen reader when it is shown,
    // not widget by widget (hundreds of names and states that would keep it busy for seconds).
    std::optional<QuietAccessibility> quiet(std::in_place);
    auto *stack = new QWidget;
    stack->setAutoFillBackground(false);
    auto *stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 12, paneBottomMargin);
    stackLayout->setSpacing(18);
    switch (pane) {
    case DashboardPane::home:
        m_pane = new HomePane(*m_context, stack);
        break;
    case DashboardPane::history:
        m_pane = new HistoryPane(*m_context, stack);
        break;
    case DashboardPane::personalize:
        m_pane = new PersonalizePane(*m_context, stack);
        break;
    case DashboardPane::settings: {
        // Full width here: the settings pane keeps its own column at most 620 wide against the
        // leading edge. An aligned item would be laid out narrower than the width its height was
        // measured for, and wrapped captions would be cut.
        auto *settings = new QWidget(stack);
        settings->setObjectName(QStringLiteral("settingsPane"));
        auto *column = new QVBoxLayout(settings);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        column->addWidget(pageHeader(look, QStringLiteral("Settings"), {}, settings));
        if (m_services.hosted.settingsPane)
            column->addWidget(m_services.hosted.settingsPane(*m_context, settings));
        m_pane = settings;
        break;
    }
    case DashboardPane::leaderboard:
        m_pane = new LeaderboardPane(*m_context, stack);
        break;
    case DashboardPane::meetings:
        break;
    }
    stackLayout->addWidget(m_pane);
    stackLayout->addStretch(1);
    quiet.reset();
    m_scroll->setWidget(stack);
    contentLayout->addWidget(m_scroll, 1);
    if (const QString control = m_state.takeControlToReveal(); !control.isEmpty() && pane == DashboardPane::settings)
        QMetaObject::invokeMethod(
            this, [this, control] { revealControl(control); }, Qt::QueuedConnection);
}

// Scrolls the pane to one of its controls and gives it the focus, ring and all: the control a
// link elsewhere spoke of.
void DashboardView::revealControl(const QString &name)
{
    if (!m_scroll || !m_scroll->widget())
        return;
    QWidget *control = m_scroll->widget()->findChild<QWidget *>(name);
    if (!control || !control->isVisibleTo(this))
        return;
    m_scroll->widget()->layout()->activate();
    m_scroll->ensureWidgetVisible(control, 24, 48);
    control->setFocus(Qt::ShortcutFocusReason);
}

void DashboardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (m_services.updater)
        m_services.updater->checkForUpdateInformation();
    maybeShowCsat();
    m_state.appeared();
}

void DashboardView::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        m_state.disappeared();
    QWidget::hideEvent(event);
}

void DashboardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    positionOverlays();
}

void DashboardView::maybeShowCsat()
{
    CsatTrigger::KeyWindow key;
    key.applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (QWidget *active = QApplication::activeWindow()) {
        key.exists = true;
        key.visible = active->isVisible();
        key.title = active->windowTitle();
    }
    m_csat.maybeShow(key);
}

void DashboardView::wipeHistory(bool keepFirst)
{
    QPointer<DashboardView> self(this);
    HistoryActions::wipe(m_context->history, m_context->counters, keepFirst, [self, keepFirst](bool written) {
        if (!self)
            return;
        if (written) {
            AccessibleAnnouncement::announce(self,
                                             keepFirst ? QStringLiteral("History deleted. Your first words were kept.")
                                                       : QStringLiteral("History deleted"));
            return;
        }
        QMessageBox::warning(self, QStringLiteral("Delete history"),
                             QStringLiteral("Some history files could not be deleted, so part of the history is still "
                                            "on this computer. Check that the Vantelo data folder can be written, then "
                                            "try again."));
    });
}

void DashboardView::confirmDeleteHistory()
{
    if (!m_state.showDeleteHistory() || m_confirmingDelete)
        return;
    m_confirmingDelete = true;
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Delete history"));
    // The program's own mark, not the toolkit's old warning triangle, which ignores the scheme.
    box.setIconPixmap(AppIcon::icon().pixmap(QSize(56, 56), devicePixelRatio()));
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Delete every dictation from this computer?"));
    box.setInformativeText(
        QStringLiteral("History, stats and the per-app breakdown are cleared. Your first dictation can be kept."));
    QPushButton *keep = box.addButton(QStringLiteral("Delete, keep my first words"), QMessageBox::AcceptRole);
    QPushButton *everything = box.addButton(QStringLiteral("Delete everything"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // The program's buttons, the one that destroys data in red so it is never taken for the safe one.
    const bool dark = m_context->dark();
    AppButtons::style(keep, AppButtons::Kind::quiet, dark);
    AppButtons::style(everything, AppButtons::Kind::destructive, dark);
    AppButtons::style(cancel, AppButtons::Kind::quiet, dark);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    WindowKeys::closeOnCtrlW(&box);
    box.exec();
    m_confirmingDelete = false;
    m_state.setShowDeleteHistory(false);
    if (box.clickedButton() == keep)
        wipeHistory(true);
    else if (box.clickedButton() == everything)
        wipeHistory(false);
}

void DashboardView::presentSheet(const DashboardHostedViews::Sheet &factory, const QString &title, bool shown,
                                 QPointer<QWidget> &dialog, const std::function<void()> &closed)
{
    if (!shown) {
        if (dialog)
            dialog->close();
        return;
    }
    if (dialog)
        return;
    if (!factory) {
        // Nothing to show: the request is over at once, so the next one is seen again.
        closed();
        return;
    }
    auto *sheet = new QDialog(this, Qt::Sheet);
    sheet->setWindowTitle(title);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    WindowKeys::install(sheet);
    sheet->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QDialog> guard(sheet);
    auto close = [guard] {
        if (guard)
            guard->close();
    };
    QWidget *content = factory(*m_context, close, sheet);
    layout->addWidget(content);
    // A click in the dashboard outside the sheet closes it, as the sheet's own button does.
    auto *dismissal = new SheetOutsideClickDismissal(close, sheet);
    dismissal->install(content);
    connect(sheet, &QDialog::finished, this, closed);
    connect(sheet, &QObject::destroyed, this, closed);
    dialog = sheet;
    sheet->show();
}

void DashboardView::updateCsatOverlay()
{
    const bool animate = !m_context->reduceMotion();
    if (m_state.showCsat()) {
        if (m_csatCard || !m_services.hosted.csatCard)
            return;
        m_csatCard = m_services.hosted.csatCard(
            *m_context, [this] { m_csat.close(); }, this);
        m_csatCard->adjustSize();
        // The card grows and shrinks with its stages: placed again each time.
        m_csatCard->installEventFilter(this);
        m_csatCard->show();
        m_csatCard->raise();
        positionOverlays();
        m_csat.recordImpression();
        if (animate) {
            auto *slide = new QPropertyAnimation(m_csatCard, "pos", m_csatCard);
            const MotionSpec spring = Motion::quickSpring();
            slide->setDuration(spring.durationMs);
            slide->setEasingCurve(spring.curve);
            slide->setStartValue(m_csatCard->pos() + QPoint(0, m_csatCard->height() + 20));
            slide->setEndValue(m_csatCard->pos());
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        }
        return;
    }
    if (m_csatCard) {
        QWidget *focus = QApplication::focusWidget();
        const bool hadFocus = focus && m_csatCard->isAncestorOf(focus);
        m_csatCard->hide();
        m_csatCard->deleteLater();
        m_csatCard = nullptr;
        if (hadFocus)
            focusAfterCard();
    }
    keepContentClearOfCard();
}

// The control the keyboard came from, or the pane's first control, or the chosen section.
void DashboardView::focusAfterCard()
{
    QWidget *target = m_focusBeforeCard;
    if (!target || !target->isVisible() || !target->isEnabled() || !isAncestorOf(target)) {
        const QList<QWidget *> controls = FocusKeeper::focusable(m_pane ? m_pane.data() : m_content);
        target = controls.isEmpty() ? nullptr : controls.first();
    }
    if (!target) {
        const QList<QWidget *> controls = FocusKeeper::focusable(m_sidebar);
        target = controls.isEmpty() ? nullptr : controls.first();
    }
    m_focusBeforeCard = nullptr;
    if (target)
        FocusKeeper::giveFocus(target);
}

void DashboardView::updateConfettiOverlay()
{
    if (m_confetti) {
        m_confetti->deleteLater();
        m_confetti = nullptr;
    }
    const std::optional<QDateTime> started = m_state.confettiStartedAt();
    if (!started || !m_services.hosted.confetti)
        return;
    m_confetti = m_services.hosted.confetti(*m_context, *started, this);
    m_confetti->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_confetti->setGeometry(rect());
    m_confetti->show();
    m_confetti->raise();
}

bool DashboardView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_csatCard && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        positionOverlays();
    return QWidget::eventFilter(watched, event);
}

void DashboardView::positionOverlays()
{
    if (m_csatCard) {
        // Anchored at the bottom-right corner; a window too short for it keeps its top edge in view.
        const int margin = m_csatCard->property("overlayMargin").toInt();
        const QRect place = csatCardArea().adjusted(-margin, -margin, margin, margin);
        if (m_csatCard->geometry() != place)
            m_csatCard->setGeometry(place);
    }
    keepContentClearOfCard();
    if (m_confetti)
        m_confetti->setGeometry(rect());
}

QRect DashboardView::csatCardArea() const
{
    if (!m_csatCard)
        return {};
    const QSize size = m_csatCard->sizeHint().expandedTo(m_csatCard->minimumSizeHint());
    return csatCardArea(size);
}

QRect DashboardView::csatCardArea(const QSize &size) const
{
    const int margin = m_csatCard->property("overlayMargin").toInt();
    const int inset = 20 - margin;
    const QRect place(std::max(-margin, width() - size.width() - inset),
                      std::max(-margin, height() - size.height() - inset), size.width(), size.height());
    return place.adjusted(margin, margin, -margin, -margin);
}

// The card stands in the content column's bottom corner, below the pane: the pane (its scroll
// bar too) ends above the card, so nothing of it lies under the card at any scroll position. The
// room kept is that of the card as it stands now: the pane takes the rest of the column and gives
// way as the card grows, rather than keeping the room of a stage that may never come empty.
void DashboardView::keepContentClearOfCard()
{
    auto *contentLayout = m_content ? m_content->layout() : nullptr;
    if (!contentLayout)
        return;
    int room = 0;
    if (m_csatCard) {
        const QSize size = m_csatCard->sizeHint().expandedTo(m_csatCard->minimumSizeHint());
        room = std::max(0, height() - csatCardArea(size).top() + 12);
    }
    QMargins margins = contentLayout->contentsMargins();
    if (room > 0) {
        const int others = contentLayout->minimumSize().height() - margins.bottom();
        room = std::min(room, std::max(0, m_content->height() - others));
    }
    if (margins.bottom() != room) {
        margins.setBottom(room);
        contentLayout->setContentsMargins(margins);
    }
}

// A control the keyboard reaches under the card scrolls up above it, with room for its focus ring.
void DashboardView::keepFocusClearOfCard(QWidget *control)
{
    const QRect card = csatCardArea();
    if (!control || card.isEmpty() || !control->hasFocus())
        return;
    constexpr int ring = 6;
    const QRect needed = QRect(control->mapTo(this, QPoint(0, 0)), control->size()).adjusted(-ring, -ring, ring, ring);
    if (!needed.intersects(card))
        return;
    for (QWidget *w = control->parentWidget(); w && w != this; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            QScrollBar *bar = area->verticalScrollBar();
            bar->setValue(bar->value() + needed.bottom() - card.top() + 1);
            return;
        }
    }
}
