/*
 * Shows the user's referral link with its open and install counts, or a short card while sharing
 * is off. Showing the sheet starts a task that asks the referral client for the link, if it has
 * none, and then for the stats. Results do not come back through the task: the client's change
 * signals call sync(), which works out what is visible from the client's state and the sharing
 * setting. The sheet itself keeps only the running refresh, the setting it ran for and the
 * "Copied" mark. Hiding or destroying the sheet cancels the refresh.
 */
#include "community/ui/share_view.h"

#include "community/analytics_identity_store.h"
#include "community/referral_client.h"
#include "community/ui/clipboard_text.h"
#include "core/async/cancelled_error.h"
#include "core/ui/color_values.h"
#include "core/ui/look.h"
#include "core/ui/middle_elided_label.h"
#include "core/ui/palette.h"
#include "core/ui/sheet_outside_click_dismissal.h"
#include "core/ui/ui_font.h"
#include "platform/desktop_appearance.h"
#include "settings/settings_source.h"
#include "settings/usage_counters.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// The share symbol: a tray with an arrow leaving it upwards.
QIcon shareIcon(const QColor &color)
{
    // 32 by 32 pixels at a ratio of 2, so the drawing below uses a 16 by 16 grid and stays sharp
    // on high-density screens.
    QPixmap pixmap(QSize(16, 16) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(8, 2), QPointF(8, 10));
    painter.drawLine(QPointF(5, 5), QPointF(8, 2));
    painter.drawLine(QPointF(11, 5), QPointF(8, 2));
    // The outline is open at the top between x 5.5 and 10.5, which leaves room for the arrow's
    // shaft at x 8. The shaft ends at y 10, above the tray's floor at y 14.
    QPainterPath tray;
    tray.moveTo(5.5, 7);
    tray.lineTo(3.5, 7);
    tray.lineTo(3.5, 14);
    tray.lineTo(12.5, 14);
    tray.lineTo(12.5, 7);
    tray.lineTo(10.5, 7);
    painter.drawPath(tray);
    return QIcon(pixmap);
}

// QUrl lower-cases the scheme when it parses, so a link written with "HTTPS" passes too. A
// relative URL has an empty scheme and fails, as does a mailto: or file: link.
bool isWebLink(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

// Builds both faces of the sheet, sharing on and sharing off, once; sync() later switches between
// them. The settings source and the referral client are watched through signals and used for the
// sheet's whole life. The appearance may be null, which gives the light look.
ShareView::ShareView(SettingsSource &settings, UsageCounters &counters, std::function<void()> onDismiss,
                     ReferralClient &referralClient, AnalyticsIdentityStore &analyticsIdentity,
                     DesktopAppearance *appearance, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_counters(counters)
    , m_onDismiss(std::move(onDismiss))
    , m_referrals(referralClient)
    , m_identity(analyticsIdentity)
    , m_appearance(appearance)
    , m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
    , m_copyText(&CommunityClipboard::copyText)
{
    setFixedSize(sheetSize);
    setAccessibleName(QStringLiteral("Share Vantelo"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(QStringLiteral("Share Vantelo"), this);
    m_title->setFont(UiFont::pixels(20, QFont::Bold));
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setFlat(true);
    m_done->setAutoDefault(false);
    m_done->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_done);
    column->addLayout(header);

    // ---- sharing on
    m_sharingOn = new QWidget(this);
    auto *on = new QVBoxLayout(m_sharingOn);
    on->setContentsMargins(0, 0, 0, 0);
    on->setSpacing(16);
    m_intro = new QLabel(QStringLiteral("Anyone who opens this link and installs shows up in your stats below."),
                         m_sharingOn);
    m_intro->setFont(UiFont::pixels(13));
    m_intro->setWordWrap(true);
    on->addWidget(m_intro);

    m_linkStatus = new QLabel(QStringLiteral("Creating your link\u2026"), m_sharingOn);
    m_linkStatus->setFont(UiFont::pixels(13));
    on->addWidget(m_linkStatus);

    // Status line, error block and link area sit in the same column, and sync() shows at most one
    // of them at a time.
    m_linkError = new QWidget(m_sharingOn);
    auto *error = new QVBoxLayout(m_linkError);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(8);
    m_linkErrorText = new QLabel(m_linkError);
    m_linkErrorText->setFont(UiFont::pixels(13));
    m_linkErrorText->setWordWrap(true);
    m_retry = new QPushButton(QStringLiteral("Try again"), m_linkError);
    m_retry->setFlat(true);
    m_retry->setAutoDefault(false);
    m_retry->setCursor(Qt::PointingHandCursor);
    error->addWidget(m_linkErrorText);
    error->addWidget(m_retry, 0, Qt::AlignLeft);
    on->addWidget(m_linkError);

    m_linkArea = new QWidget(m_sharingOn);
    auto *linkArea = new QVBoxLayout(m_linkArea);
    linkArea->setContentsMargins(0, 0, 0, 0);
    linkArea->setSpacing(10);
    m_linkBox = new QWidget(m_linkArea);
    m_linkBox->setObjectName(QStringLiteral("linkBox"));
    auto *box = new QHBoxLayout(m_linkBox);
    box->setContentsMargins(10, 8, 10, 8);
    m_linkText = new MiddleElidedLabel(m_linkBox);
    m_linkText->setFont(UiFont::pixels(12, QFont::Normal, true));
    m_linkText->setTextInteractionFlags(Qt::NoTextInteraction);
    box->addWidget(m_linkText, 1);
    linkArea->addWidget(m_linkBox);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_copy = new QPushButton(QStringLiteral("Copy Link"), m_linkArea);
    m_copy->setAutoDefault(false);
    m_copy->setCursor(Qt::PointingHandCursor);
    m_share = new QToolButton(m_linkArea);
    m_share->setText(QStringLiteral("Share\u2026"));
    m_share->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button has no action of its own, so a press anywhere on it opens the menu at once.
    m_share->setPopupMode(QToolButton::InstantPopup);
    m_share->setCursor(Qt::PointingHandCursor);
    m_shareMenu = new QMenu(m_share);
    m_share->setMenu(m_shareMenu);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_share);
    buttons->addStretch(1);
    linkArea->addLayout(buttons);
    on->addWidget(m_linkArea);

    m_divider = new QFrame(m_sharingOn);
    m_divider->setFixedHeight(1);
    on->addWidget(m_divider);

    auto *stats = new QVBoxLayout;
    stats->setSpacing(6);
    m_statsHeading = new QLabel(QStringLiteral("Your stats"), m_sharingOn);
    m_statsHeading->setFont(UiFont::pixels(13, QFont::DemiBold));
    m_statsStatus = new QLabel(m_sharingOn);
    m_statsStatus->setFont(UiFont::pixels(13));
    m_statsStatus->setWordWrap(true);
    m_tiles = new QWidget(m_sharingOn);
    auto *tiles = new QHBoxLayout(m_tiles);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(20);
    // Takes the label pointers by reference, because it creates the labels and stores them in the
    // members passed in. Their texts stay empty until sync() has stats to show.
    auto makeTile = [&](QLabel *&count, QLabel *&label) {
        auto *tile = new QVBoxLayout;
        tile->setSpacing(2);
        count = new QLabel(m_tiles);
        count->setFont(UiFont::pixels(22, QFont::Bold));
        label = new QLabel(m_tiles);
        label->setFont(UiFont::pixels(12));
        tile->addWidget(count);
        tile->addWidget(label);
        tiles->addLayout(tile);
    };
    makeTile(m_clicksCount, m_clicksLabel);
    makeTile(m_installsCount, m_installsLabel);
    tiles->addStretch(1);
    stats->addWidget(m_statsHeading);
    stats->addWidget(m_statsStatus);
    stats->addWidget(m_tiles);
    on->addLayout(stats);
    column->addWidget(m_sharingOn);

    // ---- sharing off
    m_sharingOff = new QWidget(this);
    m_sharingOff->setObjectName(QStringLiteral("offCard"));
    m_sharingOff->setAttribute(Qt::WA_StyledBackground);
    auto *off = new QVBoxLayout(m_sharingOff);
    off->setContentsMargins(16, 16, 16, 16);
    off->setSpacing(10);
    m_offTitle = new QLabel(QStringLiteral("Sharing is off"), m_sharingOff);
    m_offTitle->setFont(UiFont::pixels(14, QFont::DemiBold));
    m_offText = new QLabel(
        QStringLiteral("Turn on \u201cShare anonymous usage & leaderboard rank\u201d in Settings \u25b8 Privacy "
                       "to get a link and see who it brings in."),
        m_sharingOff);
    m_offText->setFont(UiFont::pixels(13));
    m_offText->setWordWrap(true);
    off->addWidget(m_offTitle);
    off->addWidget(m_offText);
    column->addWidget(m_sharingOff);

    // Takes the spare height, so whichever face is visible stays at the top of the fixed-size
    // sheet.
    column->addStretch(1);

    QAction *copyAction = m_shareMenu->addAction(QStringLiteral("Copy Link"));
    QAction *emailAction = m_shareMenu->addAction(QStringLiteral("Send by Email\u2026"));
    QAction *browserAction = m_shareMenu->addAction(QStringLiteral("Open in Browser"));
    browserAction->setObjectName(QStringLiteral("openInBrowser"));
    connect(copyAction, &QAction::triggered, this, &ShareView::copyLink);
    connect(emailAction, &QAction::triggered, this, &ShareView::emailLink);
    connect(browserAction, &QAction::triggered, this, &ShareView::openLinkInBrowser);
    // Decided each time the menu opens, since the link can arrive or change while the sheet is up.
    connect(m_shareMenu, &QMenu::aboutToShow, this, [this, browserAction] {
        browserAction->setEnabled(m_referrals.link() && isWebLink(m_referrals.link()->url));
    });

    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    connect(m_retry, &QPushButton::clicked, this, &ShareView::retryLink);
    connect(m_copy, &QPushButton::clicked, this, &ShareView::copyLink);
    // The braced list compiles only while all these signals share one signature. sync() reads the
    // whole state afresh, so it does not matter which of them fired or in what order.
    for (auto signal :
         {&ReferralClient::linkChanged, &ReferralClient::isLoadingLinkChanged, &ReferralClient::linkErrorChanged,
          &ReferralClient::statsChanged, &ReferralClient::isLoadingStatsChanged, &ReferralClient::statsErrorChanged})
        connect(&m_referrals, signal, this, &ShareView::sync);
    // Any settings change redraws, but only a change of the sharing value loads again. If the
    // sheet opened with sharing off, m_refreshedFor is false; turning sharing on makes the two
    // differ and starts a refresh. An unrelated setting leaves them equal. A hidden sheet waits
    // for its next show event.
    connect(&m_settings, &SettingsSource::settingsChanged, this, [this] {
        sync();
        if (isVisible() && m_refreshedFor != m_settings.settings().shareAnalytics)
            startRefresh();
    });
    if (appearance)
        connect(appearance, &DesktopAppearance::changed, this, &ShareView::restyle);

    auto *dismissal = new SheetOutsideClickDismissal(
        [this] {
            if (m_onDismiss)
                m_onDismiss();
        },
        this);
    dismissal->install(this);

    // Sets the colours and, through the sync() at its end, the first visible state.
    restyle();
}

// Cancels the refresh that may still be waiting for an answer; its task also notices through its
// QPointer that the sheet is gone.
ShareView::~ShareView()
{
    m_refresh.cancel();
}

// Only exactly 1 takes the singular, so zero reads "0 installs".
QString ShareView::countLabel(qint64 count, const QString &singular, const QString &plural)
{
    return count == 1 ? singular : plural;
}

// Each show event starts a new refresh, so the stats are requested again even when older ones are
// already on display.
void ShareView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startRefresh();
}

// Besides cancelling, this forgets which sharing value was last refreshed, so no old value is left
// for the settings handler to compare with.
void ShareView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refresh.cancel();
    m_refreshedFor.reset();
}

// Cancels the previous refresh before anything else, so a quick hide and show or a flipped setting
// does not leave two refreshes running on.
void ShareView::startRefresh()
{
    m_refresh.cancel();
    const bool sharing = m_settings.settings().shareAnalytics;
    // Recorded before the early return, so that "off" is remembered as well and a later switch to
    // "on" is seen as a change.
    m_refreshedFor = sharing;
    if (!sharing)
        return;
    // The task can outlast the sheet, so it holds a guarded pointer, which becomes null on
    // destruction, and not a bare this.
    QPointer<ShareView> self(this);
    m_refresh = startTask(
        [self](CancellationToken token) -> QCoro::Task<> {
            if (!self || token.isCancelled())
                co_return;
            ReferralClient *referrals = &self->m_referrals;
            // Named, not temporaries inside co_await: GCC 12 destroys such temporaries twice.
            if (!referrals->link()) {
                auto loadLink = referrals->loadLink(self->m_identity.identity().deviceId);
                co_await loadLink;
                // During the wait the sheet may have been destroyed or the refresh cancelled. Both
                // must be checked again before self is used below.
                if (!self || token.isCancelled())
                    co_return;
            }
            // Reached once the link step is over, without asking whether it produced a link; when
            // the client already has one, this is the only request.
            auto loadStats = referrals->loadStats(self->m_identity.identity().deviceId);
            co_await loadStats;
        },
        QStringLiteral("share sheet refresh"), {}, this);
}

// Loads the link alone and leaves the stats as they are. The task is not stored in m_refresh, so
// the cancel on hide does not reach it. Success or failure shows up through the client's signals.
void ShareView::retryLink()
{
    QPointer<ShareView> self(this);
    startTask(
        [self](CancellationToken) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto loadLink = self->m_referrals.loadLink(self->m_identity.identity().deviceId);
            co_await loadLink;
        },
        QStringLiteral("share sheet link retry"), {}, this);
}

void ShareView::copyLink()
{
    // The tests run from left to right: the link is read only if there is one, and a failed
    // clipboard write ends here, so neither the counter nor the "Copied" label claims a copy that
    // did not happen.
    if (!m_referrals.link() || !m_copyText || !m_copyText(m_referrals.link()->url.toString(QUrl::FullyEncoded)))
        return;
    m_counters.increment(UsageEvent::referralLinkShared);
    m_copiedPresses = 1;
    sync();
    // Each press resets on its own, so the first of several quick presses decides.
    QTimer::singleShot(1500, this, [this] {
        // With presses at 0 and 1000 ms, the first timer clears the mark at 1500 ms and the
        // second, at 2500 ms, finds it cleared already. The timers are tied to the sheet and do
        // not fire once it is destroyed.
        m_copiedPresses = 0;
        sync();
    });
}

void ShareView::emailLink()
{
    if (!m_referrals.link() || !m_openUrl)
        return;
    // The link is encoded once more as a value inside the mailto: link; otherwise an "&" in it
    // would end the body early. "&" becomes %26, and an existing %20 becomes %2520, which decodes
    // back to %20 in the mail.
    const QByteArray encoded
        = "mailto:?body=" + QUrl::toPercentEncoding(m_referrals.link()->url.toString(QUrl::FullyEncoded));
    m_openUrl(QUrl::fromEncoded(encoded));
}

// Repeats the menu's web-link test, because the link may have changed since the menu opened.
// Returns what the opener reports, and false when there was nothing to open.
bool ShareView::openLinkInBrowser()
{
    // Only web links go to the browser: the service's answer is outside input.
    if (!m_referrals.link() || !isWebLink(m_referrals.link()->url) || !m_openUrl)
        return false;
    return m_openUrl(m_referrals.link()->url);
}

// Derives the visible state from the settings and the client and starts no loading itself, so it
// can be called at any time and any number of times.
void ShareView::sync()
{
    const bool sharing = m_settings.settings().shareAnalytics;
    m_sharingOn->setVisible(sharing);
    m_sharingOff->setVisible(!sharing);

    const auto &link = m_referrals.link();
    // A link in hand wins over loading and errors: if the client reloads while it has a link,
    // loadingLink and linkFailed are both false and the link stays on screen. Before the first
    // load there is no link, no loading and no error, and all three parts are hidden.
    const bool loadingLink = m_referrals.isLoadingLink() && !link;
    const bool linkFailed = !loadingLink && !link && m_referrals.linkError();
    m_linkStatus->setVisible(loadingLink);
    m_linkError->setVisible(linkFailed);
    // The dereference relies on linkFailed, which is true only when an error text is set.
    if (linkFailed)
        m_linkErrorText->setText(*m_referrals.linkError());
    m_linkArea->setVisible(!loadingLink && !linkFailed && link);
    if (link) {
        m_linkText->setText(link->url.toString(QUrl::FullyEncoded));
        m_linkText->setToolTip(link->url.toString(QUrl::FullyEncoded));
    }
    m_copy->setText(didCopy() ? QStringLiteral("Copied") : QStringLiteral("Copy Link"));

    const auto &stats = m_referrals.stats();
    // The same order as for the link: known counts stay visible during a reload, and an error is
    // shown only when there are no counts to show.
    const bool loadingStats = m_referrals.isLoadingStats() && !stats;
    m_tiles->setVisible(!loadingStats && stats);
    if (loadingStats) {
        m_statsStatus->setText(QStringLiteral("Loading\u2026"));
        m_statsStatus->show();
    } else if (stats) {
        m_statsStatus->hide();
        m_clicksCount->setText(QString::number(stats->clicks));
        m_clicksLabel->setText(countLabel(stats->clicks, QStringLiteral("link open"), QStringLiteral("link opens")));
        m_installsCount->setText(QString::number(stats->installs));
        m_installsLabel->setText(countLabel(stats->installs, QStringLiteral("install"), QStringLiteral("installs")));
    } else if (m_referrals.statsError()) {
        m_statsStatus->setText(*m_referrals.statsError());
        m_statsStatus->show();
    } else {
        m_statsStatus->hide();
    }
}

// Runs at the end of construction and whenever the appearance changes, and needs every child
// widget to exist by then.
void ShareView::restyle()
{
    const bool dark = m_appearance && m_appearance->isDark();
    const QString ink = styleSheetColor(Look::of(dark).ink);
    const QString secondary = styleSheetColor(Look::of(dark).secondaryInk);
    const QString recessed = styleSheetColor(Look::of(dark).quietFill);
    const QString hairline = styleSheetColor(Look::of(dark).hairline);
    for (QLabel *label : {m_title, m_statsHeading, m_clicksCount, m_installsCount, m_offTitle})
        label->setStyleSheet(QStringLiteral("color: %1;").arg(ink));
    for (QLabel *label :
         {m_intro, m_linkStatus, m_linkErrorText, m_statsStatus, m_clicksLabel, m_installsLabel, m_offText})
        label->setStyleSheet(QStringLiteral("color: %1;").arg(secondary));
    QPalette linkPalette = m_linkText->palette();
    linkPalette.setColor(QPalette::WindowText, Look::of(dark).ink);
    m_linkText->setPalette(linkPalette);
    m_done->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 4px; font-size: 13px; }").arg(secondary));
    m_retry->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 0; font-size: 13px; text-align: left; }")
            .arg(styleSheetColor(Look::of(dark).accent)));
    // The selector names the box, so the fill and the rounded corners do not spread to the label
    // inside it. The card for sharing off does the same.
    m_linkBox->setStyleSheet(QStringLiteral("#linkBox { background: %1; border-radius: 8px; }").arg(recessed));
    m_sharingOff->setStyleSheet(QStringLiteral("#offCard { background: %1; border-radius: 10px; }").arg(recessed));
    m_divider->setStyleSheet(QStringLiteral("background: %1;").arg(hairline));
    m_copy->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 5px 12px; font-size: 13px; }")
            .arg(ink, styleSheetColor(dark ? Palette::cardFillDark() : Palette::cardFillLight()), hairline));
    // White in both looks, to match the button's white text on its filled background.
    m_share->setIcon(shareIcon(Qt::white));
    m_share->setStyleSheet(
        QStringLiteral("QToolButton { color: white; background: %1; border: none; border-radius: 6px;"
                       " padding: 5px 12px; font-size: 13px; font-weight: 600; }"
                       " QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(styleSheetColor(Look::of(dark).filledButton)));
    // The constructor depends on this call for its first state, since it does not call sync()
    // directly.
    sync();
    update();
}

// Paints the sheet's own background across its full area, light when there is no appearance to
// ask.
void ShareView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Look::of(m_appearance && m_appearance->isDark()).contentBackground);
}
