/*
 * Builds the first-run window as a stack of five pages above one footer, both steered by a single
 * OnboardingFlow that holds the current step. Clicks in the footer go to the flow, and its signals
 * come back to switch the page and redraw the footer. m_shown is the page whose appear() has run
 * without its disappear() yet; switchTo, showEvent, hideEvent and the destructor keep those calls
 * in pairs. Closing only hides the window, so step and pages survive until it is shown again.
 */
#include "onboarding/ui/onboarding_window.h"

#include "core/motion.h"
#include "core/ui/accessible_announcement.h"
#include "core/ui/look.h"
#include "core/ui/window_keys.h"
#include "dictation/dictation_session.h"
#include "onboarding/know_me_download_step.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/ui/callout_bubble.h"
#include "onboarding/ui/ob_palette.h"
#include "onboarding/ui/ob_widgets.h"
#include "onboarding/ui/onboarding_steps.h"
#include "platform/desktop_appearance.h"
#include "settings/storage_notices.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

// The other hooks stay empty, which the main constructor takes as no tray, a light look, full
// motion and no file manager.
OnboardingWindow::OnboardingWindow(const OnboardingAccess &access, std::function<void(bool)> applyLoginItem,
                                   QWidget *parent)
    : OnboardingWindow(access, Hooks{std::move(applyLoginItem), {}, nullptr, nullptr, {}}, parent)
{
}

// m_hooks is declared before m_flow and so is filled first, which lets the flow take its
// permission probe from it. The parameter is moved from by then: the body must read m_hooks, not
// hooks.
OnboardingWindow::OnboardingWindow(const OnboardingAccess &access, Hooks hooks, QWidget *parent)
    // A fixed-size window offers no maximise.
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_hooks(std::move(hooks))
    , m_flow(std::make_unique<OnboardingFlow>(access, m_hooks.permissions))
{
    setWindowTitle(QStringLiteral("Welcome to Vantelo"));
    // The footer takes 76 of the 470 and the content's top margin 24, which leaves a page 370 in
    // height; the side margins leave 632 of the 720 in width.
    setFixedSize(720, 470);
    setAttribute(Qt::WA_DeleteOnClose, false);
    Look::mark(this, m_hooks.appearance && m_hooks.appearance->isDark());
    m_flow->setReduceMotion(m_hooks.appearance && m_hooks.appearance->reduceMotion());

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *content = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(44, 24, 44, 0);
    m_stack = new QStackedWidget(content);
    contentLayout->addWidget(m_stack);
    root->addWidget(content, 1);

    // The callbacks below hold their own copy of this function. Each use tests the function before
    // calling it, as calling an empty std::function throws, and then the icon it returns.
    auto trayIcon = m_hooks.trayIcon;
    const bool trayAvailable = trayIcon && trayIcon() && QSystemTrayIcon::isSystemTrayAvailable();
    // The order is fixed: OnboardingFlow::contentOf gives one index that is used for both m_pages
    // and m_stack, so a page added out of place would show under the wrong step.
    m_pages << new IntroductionPage(
        *m_flow, [trayIcon] { return trayIcon && CalloutBubble::present(trayIcon()); },
        [] { CalloutBubble::dismiss(); }, trayAvailable, m_stack,
        trayAvailable ? statusItemAnchorFrame(trayIcon()) : std::nullopt);
    m_pages << new PermissionsPage(*m_flow, m_stack);
    m_pages << new SpeechEnginePage(*m_flow, m_hooks.fileManager, m_stack);
    m_pages << new TryItPage(*m_flow, m_stack);
    m_pages << new FirstWordsPage(*m_flow, m_stack);
    for (OnboardingPage *page : std::as_const(m_pages)) {
        m_stack->addWidget(page);
        connect(page, &OnboardingPage::focusLeft, this, [this](bool keyboard) {
            // The footer may be about to change with what the step did (the last switch turns
            // the count into "Continue").
            refreshFooter();
            if (QWidget *control = footerControl())
                control->setFocus(keyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
        });
    }

    auto *footer = new QWidget(this);
    buildFooter(footer);
    // The same height on every step, so "‹ Back" never jumps.
    footer->setFixedHeight(76);
    root->addWidget(footer);

    connect(m_flow.get(), &OnboardingFlow::stepChanged, this,
            [this](bool animated) { switchTo(m_flow->step(), animated); });
    for (auto signal :
         {&OnboardingFlow::grantedChanged, &OnboardingFlow::downloadDoneChanged, &OnboardingFlow::helloDoneChanged})
        connect(m_flow.get(), signal, this, &OnboardingWindow::refreshFooter);
    // Download progress moves the capsule alone; the rest of the footer waits for a signal that
    // changes what it offers.
    connect(m_flow.get(), &OnboardingFlow::downloadFractionChanged, this,
            [this] { m_capsule->setFraction(m_flow->downloadFraction()); });
    connect(m_flow.get(), &OnboardingFlow::closeRequested, this, &QWidget::close);
    // A permission granted in another program shows as soon as any window becomes active.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        // The window is null when the focus leaves the program, and then there is nothing to show
        // anew.
        if (window)
            m_flow->refreshPermissionStatus();
    });
    if (m_hooks.appearance)
        connect(m_hooks.appearance, &DesktopAppearance::changed, this, &OnboardingWindow::applyAppearance);

    // Return presses the footer's button; Escape and Ctrl+W put the window away (the program stays
    // in the tray and brings the same window back).
    WindowKeys::install(this, [this] { return m_primary; });
    // The tray is asked again here instead of reusing trayAvailable, since an icon may come or go
    // after the window was built; it must also be visible to count.
    WindowKeys::keepWhileOnlyWindow(this, [trayIcon] {
        return trayIcon && trayIcon() && QSystemTrayIcon::isSystemTrayAvailable() && trayIcon()->isVisible();
    });

    m_stack->setCurrentIndex(0);
    // Comes after the pages and the footer exist, because it colours them and refreshes two of the
    // pages.
    applyAppearance();
    refreshFooter();
}

OnboardingWindow::~OnboardingWindow()
{
    // A window destroyed while on screen does not reach its own hideEvent, so the page is told
    // here. The flow is still alive at this point, and pages need it: the speech engine page saves
    // the name in disappear().
    if (m_shown)
        m_shown->disappear();
}

OnboardingPage *OnboardingWindow::page(int step) const
{
    return m_pages.value(OnboardingFlow::contentOf(step));
}

// Creates every control the footer can need, once; refreshFooter then chooses which are seen. The
// caption and "‹ Back" share the left end, one at a time.
void OnboardingWindow::buildFooter(QWidget *footer)
{
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(20, 20, 20, 20);
    m_back = new OBButton(QStringLiteral("\u2039 Back"), OBButton::Style::text, footer);
    // The arrow is drawn for the eye; the name is the word.
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setRole(QStringLiteral("ink2"));
    layout->addWidget(m_back);
    m_caption = OB::label(QStringLiteral("Takes about a minute."), 12.5, 400, QStringLiteral("ink3"), footer);
    layout->addWidget(m_caption);
    layout->addStretch(1);
    m_count = OB::label(QString(), 13, 400, QStringLiteral("ink3"), footer);
    m_count->setContentsMargins(22, 10, 22, 10);
    layout->addWidget(m_count);
    m_anyway = new OBButton(QStringLiteral("Continue anyway"), OBButton::Style::capsule, footer);
    m_anyway->setDimmed(true);
    m_anyway->setToolTip(QStringLiteral("Dictation needs every switch: without the missing ones Vantelo cannot hear "
                                        "you, type for you or notice the key."));
    layout->addWidget(m_anyway);
    m_capsule = new DownloadProgressCapsule(footer);
    m_capsule->setFixedSize(m_capsule->sizeHint());
    layout->addWidget(m_capsule);
    m_primary = new OBButton(QString(), OBButton::Style::capsule, footer);
    layout->addWidget(m_primary);

    connect(m_back, &QAbstractButton::clicked, this, [this] { m_flow->back(); });
    connect(m_anyway, &QAbstractButton::clicked, this, [this] { m_flow->forward(); });
    // The same button moves on or finishes, depending on the page. On the last one the flow is
    // asked again at the click, so nothing finishes before helloDone().
    connect(m_primary, &QAbstractButton::clicked, this, [this] {
        if (OnboardingFlow::contentOf(m_flow->step()) == OnboardingFlow::firstWords) {
            if (m_flow->helloDone())
                finish();
        } else {
            m_flow->forward();
        }
    });
}

// The right end follows footer.right: for count, the text and "Continue anyway" show while the
// capsule and the main button hide.
void OnboardingWindow::refreshFooter()
{
    const OnboardingFlow::Footer footer = m_flow->footer();
    m_back->setVisible(footer.back);
    m_caption->setVisible(!footer.back);
    m_count->setVisible(footer.right == OnboardingFlow::FooterRight::count);
    m_anyway->setVisible(footer.right == OnboardingFlow::FooterRight::count);
    m_count->setText(footer.right == OnboardingFlow::FooterRight::count ? footer.title : QString());
    m_capsule->setVisible(footer.right == OnboardingFlow::FooterRight::capsule);
    // Set even while the capsule is hidden, so it appears with the current fraction.
    m_capsule->setFraction(m_flow->downloadFraction());
    m_primary->setVisible(footer.right == OnboardingFlow::FooterRight::button);
    if (footer.right == OnboardingFlow::FooterRight::button) {
        m_primary->setText(footer.title);
        m_primary->setAccessibleName(footer.title);
        m_primary->setEnabled(footer.enabled);
        m_primary->setDimmed(!footer.enabled);
        m_primary->updateGeometry();
    }
}

void OnboardingWindow::switchTo(int step, bool animated)
{
    const int index = OnboardingFlow::contentOf(step);
    OnboardingPage *next = m_pages.at(index);
    // The old page stops its work before the next one starts; a step that maps to the same page
    // leaves it running.
    if (m_shown && m_shown != next)
        m_shown->disappear();
    // The page that goes away takes the focus with it, rather than handing it on as if by Tab; the
    // new step's first control takes it, the ring showing where the keyboard was in use.
    // A click is made under the mouse; a key press on the focused control as a rule is not.
    QWidget *focused = focusWidget();
    auto *focusedButton = qobject_cast<OBButton *>(focused);
    // Example: "Continue" clicked with the mouse has the pointer over it and no ring, so this is
    // false; Return pressed with the pointer elsewhere makes it true. With nothing focused it is
    // false.
    const bool keyboard = focused && ((focusedButton && focusedButton->showsKeyboardFocus()) || !focused->underMouse());
    if (focused)
        focused->clearFocus();
    m_stack->setCurrentIndex(index);
    // Must come before presentStep, which may look for a visible, enabled button in the footer.
    refreshFooter();
    if (isVisible()) {
        if (m_shown != next) {
            m_shown = next;
            next->appear();
            presentStep(next, keyboard);
        }
    } else {
        // Nothing has appeared while the window is hidden; null makes the next showEvent call
        // appear() for the current page.
        m_shown = nullptr;
    }
    if (animated) {
        // The one animated change: the first words settle in.
        QWidget *target = m_stack->currentWidget();
        auto *effect = new QGraphicsOpacityEffect(target);
        target->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", target);
        const MotionSpec spring = Motion::gentleSpring();
        // With reduced motion the page still fades, but evenly over 200 ms instead of along the
        // spring's curve.
        fade->setDuration(m_flow->reduceMotion() ? 200 : spring.durationMs);
        fade->setEasingCurve(m_flow->reduceMotion() ? QEasingCurve(QEasingCurve::Linear) : spring.curve);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        // The widget owns its effect, so setting null deletes it and the page is painted directly
        // again.
        connect(fade, &QPropertyAnimation::finished, target, [target] { target->setGraphicsEffect(nullptr); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void OnboardingWindow::presentStep(OnboardingPage *page, bool keyboard)
{
    QWidget *first = page->firstControl();
    if (!first)
        first = footerControl();
    if (first)
        first->setFocus(keyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    AccessibleAnnouncement::announce(this, page->heading());
}

QWidget *OnboardingWindow::footerControl() const
{
    // isVisibleTo asks whether a button would show with the window, so this also works before the
    // window is on screen. While the capsule is up, the first two are hidden and "‹ Back" is left.
    for (OBButton *button : {m_primary, m_anyway, m_back}) {
        if (button->isVisibleTo(this) && button->isEnabled())
            return button;
    }
    return nullptr;
}

void OnboardingWindow::finish()
{
    // The window is not closed here; that happens when the flow emits closeRequested.
    m_flow->finishOnboarding(m_hooks.applyLoginItem);
    QApplication::setActiveWindow(nullptr);
}

void OnboardingWindow::applyAppearance()
{
    const bool dark = m_hooks.appearance && m_hooks.appearance->isDark();
    // The mark and the palette are set before the roles and the refreshes below, which work out
    // colours from the new look.
    Look::mark(this, dark);
    m_flow->setReduceMotion(m_hooks.appearance && m_hooks.appearance->reduceMotion());
    QPalette p = palette();
    p.setColor(QPalette::Window, OBPalette::forScheme(dark).ground);
    p.setColor(QPalette::Base, OBPalette::forScheme(dark).ground);
    setPalette(p);
    OB::applyRoles(this);
    // This page writes colours into its rich text and style sheets, so a repaint alone would leave
    // the old ones.
    if (auto *engine = qobject_cast<SpeechEnginePage *>(m_pages.value(OnboardingFlow::speechEngine)))
        engine->refresh();
    if (auto *tryIt = qobject_cast<TryItPage *>(m_pages.value(OnboardingFlow::tryIt)))
        tryIt->refresh();
}

void OnboardingWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    OnboardingPage *current = m_pages.at(OnboardingFlow::contentOf(m_flow->step()));
    // Guards against a second appear() for a page that switchTo has already started.
    if (m_shown != current) {
        m_shown = current;
        current->appear();
    }
    if (!m_toldStorageTrouble) {
        // Set before the timer fires, so hiding and showing the window again does not queue a
        // second notice.
        m_toldStorageTrouble = true;
        // Over the window once it is on the screen, so it is seen with what it explains.
        QTimer::singleShot(0, this, &OnboardingWindow::tellStorageTrouble);
    }
}

void OnboardingWindow::tellStorageTrouble()
{
    StorageNotices &notices = StorageNotices::instance();
    QStringList lines;
    QString title;
    for (const StorageNotices::DamagedFile &file : notices.damaged()) {
        if (!StorageNotices::isSettings(file))
            continue;
        title = QStringLiteral("Your settings could not be read, so setup starts again.");
        lines << StorageNotices::describe(file);
    }
    // Both troubles can hold at once: the box then has this title, and its text explains the
    // settings file first and the folder after it.
    if (!notices.unwritableFolder().isEmpty()) {
        title = StorageNotices::unwritableTitle();
        lines << StorageNotices::unwritableText(notices.unwritableFolder());
    }
    if (lines.isEmpty())
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vantelo"), title, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("storageNotice"));
    box->setInformativeText(lines.join(QStringLiteral("\n\n")));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Runs however the box is closed, so the damaged settings file counts as told from then on.
    connect(box, &QDialog::finished, this,
            [] { StorageNotices::instance().dismissDamaged(QStringLiteral("settings.json")); });
    // open() returns at once, so setup's events go on without a nested loop; the box deletes
    // itself when closed.
    box->open();
}

void OnboardingWindow::hideEvent(QHideEvent *event)
{
    if (m_shown) {
        m_shown->disappear();
        // Cleared so that the next showEvent starts the page again, for instance its permission
        // watch.
        m_shown = nullptr;
    }
    QWidget::hideEvent(event);
}

void OnboardingWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), OBPalette::of(this).ground);
}
