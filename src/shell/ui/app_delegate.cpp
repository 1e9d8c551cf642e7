/*
 * Puts the running application together and decides which window comes up when. The constructor
 * builds the assembly, which owns the controller; launch then connects the recovery callbacks, the
 * updater, the tray and the channel for second starts, and either starts listening or opens
 * onboarding. Windows are made on demand and borrow from the assembly, the updater and the tray,
 * so these must exist before a window opens and outlast it. A second start reaches handleReopen,
 * which lends its activation token to openWindow through m_reopenToken.
 */
#include "app_delegate.h"

#include "cleanup/cloud_key_check.h"
#include "cleanup/ui/rewrite_recovery_view.h"
#include "core/clock.h"
#include "core/notification_hub.h"
#include "core/timeline.h"
#include "core/ui/app_scheme.h"
#include "core/ui/window_keys.h"
#include "dashboard/ui/dashboard_hosting.h"
#include "dashboard/ui/dashboard_view.h"
#include "dictation/app_controller.h"
#include "dictation/dictation_activity.h"
#include "dictation/meeting_work.h"
#include "dictation/ui/pending_results_view.h"
#include "dictation/ui/status_icon_animator.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_services.h"
#include "onboarding/ui/onboarding_window.h"
#include "platform/login_item.h"
#include "shell/app_assembly.h"
#include "shell/instance_channel.h"
#include "shell/ui/app_scheme_follow.h"
#include "shell/ui/hud_panel_window.h"
#include "shell/ui/tray_menu.h"
#include "shell/ui/wayland_hud_panel.h"
#include "shell/ui/window_front.h"
#include "updates/https_update_feed.h"
#include "updates/updater_controller.h"


#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The window needs its final size before this call. On a free area of 1920 by 1040 at the origin
// the centre is (959, 519), so a window of 560 by 400 goes to (679, 319). Without a screen it
// stays where it is.
void centre(QWidget *window)
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

// Sets just the live platform and the store; the HUD panel stays unset here and is filled in by
// the constructor that takes the services.
AppControllerServices withSecretStore(std::shared_ptr<SecretStore> store)
{
    AppControllerServices services;
    services.platform = PlatformServices::live();
    services.secretStore = std::move(store);
    return services;
}

} // namespace

AppDelegate::AppDelegate(DesktopAppearance *appearance, std::shared_ptr<SecretStore> secretStore, QObject *parent)
    : AppDelegate(appearance, withSecretStore(std::move(secretStore)), parent)
{
}

AppDelegate::AppDelegate(DesktopAppearance *appearance, AppControllerServices services, QObject *parent)
    : QObject(parent)
    , m_appearance(appearance)
{
    // Before any window: everything the toolkit draws takes the desktop's scheme from the start.
    AppScheme::follow(appearance);
    // A panel factory passed in by the caller is kept. This has to come before the services are
    // moved into the assembly, and it hands the panel the caller's clock if there is one.
    if (!services.hudPanel)
        services.hudPanel = WaylandHUDPanel::factory(appearance, services.clock ? *services.clock : Clock::system());
    m_assembly = std::make_unique<AppAssembly>(Settings::load(), std::move(services));
    // Borrowed from the assembly, so it is valid only as long as m_assembly is.
    m_controller = &m_assembly->controller();
    Timeline::mark("controller");
    m_icon = std::make_unique<StatusIconAnimator>(appearance);
}

// The windows go here, ahead of the members, because they hold references and callbacks into the
// controller and the tray. Deleting one that was never opened is harmless, as the pointer is null.
AppDelegate::~AppDelegate()
{
    delete m_recoveryWindow;
    delete m_onboardingWindow;
    delete m_dashboard;
    delete m_resultsWindow;
}

// The order counts: openWindow hands the updater and the tray's menu to the dashboard, so both are
// made before the reopen channel listens and before a dashboard can open at the end.
void AppDelegate::launch()
{
    // Installing into an applications folder has no counterpart here: packages install Vantelo.
    m_controller->cloudKeys().onRecoveryIssue
        = [self = QPointer<AppDelegate>(this)](const RewriteRecoveryIssue &issue) {
              if (self)
                  self->showRecoveryPanel(issue);
          };
    m_controller->cloudKeys().onRecoveryResolved = [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->hideRecoveryPanel();
    };

    UpdaterController::Dependencies updates;
    m_updateFeed
        = std::make_unique<HttpsUpdateFeed>(HttpsUpdateFeed::defaultFeedUrl(), UpdaterController::currentAppVersion());
    // The updater gets a plain pointer, so m_updateFeed keeps the ownership and has to live as
    // long as the updater uses it.
    updates.feed = m_updateFeed.get();
    updates.automaticUpdates = m_controller->settings().automaticUpdates;
    m_updater = std::make_unique<UpdaterController>(std::move(updates));
    // Asked anew at each call; once the delegate is gone the answer is "not busy".
    m_updater->isBusy = [self = QPointer<AppDelegate>(this)] { return self && self->isAppBusy(); };
    // The outcome of "Check for Updates…" is told in a small window; an update offers its page.
    connect(m_updateFeed.get(), &HttpsUpdateFeed::userCheckFinished, this,
            [](bool found, const UpdateItem &item, const QString &message) {
                // On the heap and shown without exec, so the check's result does not hold up the
                // event loop; the box deletes itself when closed.
                auto *box = new QMessageBox(found ? QMessageBox::Information : QMessageBox::NoIcon,
                                            QStringLiteral("Software Update"), message, QMessageBox::Close);
                box->setAttribute(Qt::WA_DeleteOnClose);
                WindowKeys::install(box);
                if (found) {
                    QPushButton *open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
                    // The address is copied into the handler, because `item` is only a reference
                    // for the length of this signal while the button may be clicked much later.
                    QObject::connect(open, &QPushButton::clicked,
                                     [url = item.downloadPage] { QDesktopServices::openUrl(url); });
                }
                box->show();
                box->raise();
            });

    m_tray = std::make_unique<TrayMenu>(
        m_assembly->trayMenuSources(), *m_icon, [this] { showOnboarding(); },
        [this](const QString &id) { openWindow(id); });
    Timeline::mark("tray");
    listenForReopen();
    // Key events and the tray's clicks are served from the first turn of the event loop on.
    QTimer::singleShot(0, this, [] { Timeline::mark("event-loop"); });

    if (m_controller->settings().didOnboard) {
        m_controller->startListening();
        Timeline::mark("listening");
        // Applied at each start, not just when the setting changes, so the login entry is brought
        // back in line with the stored choice.
        applyLoginItem(m_controller->settings().launchAtLogin);
        // Without a tray the menu lives in the dashboard, so show it.
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            openWindow(QStringLiteral("dashboard"));
        return;
    }
    // Left to the event loop, so launch returns before the window is built; the guarded pointer
    // covers a delegate destroyed before that turn.
    QTimer::singleShot(0, this, [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->showOnboarding();
    });
}

void AppDelegate::handleReopen(const QByteArray &activationToken)
{
    // Until onboarding is done a second start leads back to it, never to the dashboard.
    if (!m_controller->settings().didOnboard) {
        showOnboarding(activationToken);
        return;
    }
    // The dashboard is raised once, by openWindow, with the second start's token: raising it
    // again here would be a second activation, which some compositors refuse or flash.
    m_reopenToken = activationToken;
    // The token reaches openWindow only if the notification is delivered within this call, since
    // the member is emptied right after it.
    NotificationHub::instance().post(QString::fromLatin1(NotificationHub::openDashboardName));
    // A token stands for one activation; left in place, it would be used again when the dashboard
    // is next opened from the tray.
    m_reopenToken.clear();
}

void AppDelegate::showOnboarding(const QByteArray &activationToken)
{
    if (m_onboardingWindow) {
        WindowFront::bringToFront(m_onboardingWindow, activationToken);
        return;
    }
    OnboardingWindow::Hooks hooks;
    hooks.applyLoginItem = &AppDelegate::applyLoginItem;
    // Looks the tray up when called and not when the hooks are made, and gives null while there is
    // none.
    hooks.trayIcon = [this]() -> QSystemTrayIcon * { return m_tray ? m_tray->trayIcon() : nullptr; };
    hooks.appearance = m_appearance;
    hooks.fileManager = MeetingsViewServices::live().fileManager;
    m_onboardingWindow = new OnboardingWindow(m_assembly->onboardingAccess(), std::move(hooks));
    // Centred only when made; a window already open is raised above where the user left it.
    centre(m_onboardingWindow);
    WindowFront::bringToFront(m_onboardingWindow, activationToken);
}

// The window is made once and kept, while its content is built anew for each issue. It appears on
// top without taking the focus, so typing elsewhere goes on undisturbed.
void AppDelegate::showRecoveryPanel(const RewriteRecoveryIssue &issue)
{
    if (!m_recoveryWindow) {
        m_recoveryWindow = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
        m_recoveryWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        m_recoveryWindow->setFixedSize(560, 400);
        WindowKeys::install(m_recoveryWindow);
        new QVBoxLayout(m_recoveryWindow);
    }
    m_recoveryWindow->setWindowTitle(QStringLiteral("AI cleanup needs attention"));
    QLayout *layout = m_recoveryWindow->layout();
    // takeAt hands over the item but not its widget, so both are deleted. Deleting the old view
    // also ends its connections, which name it as their context, so they do not pile up from issue
    // to issue.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // `issue` is captured by copy: the view calls this long after the caller's reference may have
    // ended.
    auto onCheck = [this, issue](const std::optional<QString> &key, const std::optional<QString> &model) {
        AppController &controller = *m_controller;
        // The same condition that refresh uses to disable the check, tested again at the moment of
        // the click.
        if (controller.isRecording() || controller.isWorking())
            return;
        // A changed model is set and saved before the key is dealt with, so that the check that
        // follows finds it in the settings. An unchanged one causes no write.
        if (model && *model != controller.settings().cleanupModelOverride) {
            Settings settings = controller.settings();
            settings.cleanupModelOverride = *model;
            controller.setSettings(settings);
            controller.settings().save();
        }
        // A key that is present is saved for the issue's backend, even if it is empty; only an
        // absent one leads to a check alone.
        if (key)
            controller.cloudKeys().saveCloudKey(*key, issue.backend);
        else
            controller.cloudKeys().checkCloudKey(issue.backend);
    };
    auto *view = new RewriteRecoveryView(
        issue, m_controller->settings().cleanupModelOverride, onCheck,
        [self = QPointer<AppDelegate>(this)] {
            if (self)
                self->hideRecoveryPanel();
        },
        m_recoveryWindow);
    auto refresh = [this, view = QPointer<RewriteRecoveryView>(view)] {
        if (!view)
            return;
        view->setChecking(m_controller->cloudKeys().cloudChecking());
        view->setCanCheck(!m_controller->isRecording() && !m_controller->isWorking());
    };
    // Called once by hand, since the signals report changes only and the view would otherwise miss
    // a recording already under way.
    refresh();
    connect(&m_controller->cloudKeys(), &CleanupControl::cloudCheckingChanged, view, refresh);
    connect(m_controller, &AppController::isRecordingChanged, view, refresh);
    connect(m_controller, &AppController::isWorkingChanged, view, refresh);
    layout->addWidget(view);
    centre(m_recoveryWindow);
    m_recoveryWindow->show();
    m_recoveryWindow->raise();
}

// Only hidden: the window and its last view stay until the next issue replaces the view.
void AppDelegate::hideRecoveryPanel()
{
    if (m_recoveryWindow)
        m_recoveryWindow->hide();
}

// Knows "dashboard" and "dictation-results"; another identifier is ignored without a message.
void AppDelegate::openWindow(const QString &identifier)
{
    if (identifier == QLatin1String("dashboard")) {
        // The window deletes itself on close, so the pointer has to be null again by then for this
        // test to build a new one.
        if (!m_dashboard) {
            DashboardView::Services services;
            services.appearance = m_appearance;
            services.updater = m_updater.get();
            services.trayMenu = m_tray->menu();
            const DashboardSources sources = m_assembly->dashboardSources();
            services.hosted
                = DashboardHosting::standardViews(sources, m_controller->meetingOperations(),
                                                  m_assembly->meetingStore(), m_assembly->settingsPaneParts());
            // True only if the desktop has a tray, the icon still exists and it is visible. The
            // guarded pointer lets the dashboard ask even after the icon is gone.
            services.trayIconVisible = [tray = QPointer<QSystemTrayIcon>(m_tray->trayIcon())] {
                return QSystemTrayIcon::isSystemTrayAvailable() && tray && tray->isVisible();
            };
            m_dashboard = new DashboardView(sources, std::move(services));
            // Every opening builds a new window, which starts on Home.
            m_dashboard->setAttribute(Qt::WA_DeleteOnClose);
        }
        // The token is empty except during handleReopen, so an opening from the tray passes none.
        WindowFront::bringToFront(m_dashboard, m_reopenToken);
    } else if (identifier == QLatin1String("dictation-results")) {
        // Every opening is a new window: a closed window shown again keeps its X window, which
        // the window manager may still be taking out of its frame when it is moved, and then
        // places wherever it finds room.
        if (m_resultsWindow && !m_resultsWindow->isVisible())
            delete m_resultsWindow;
        if (!m_resultsWindow) {
            m_resultsWindow = new PendingResultsView(m_controller->activity());
            m_resultsWindow->setWindowTitle(QStringLiteral("Dictation results"));
            // Sized before it is centred, because centre works from the current width and height.
            m_resultsWindow->resize(m_resultsWindow->sizeHint());
            // The user asked for it: it opens in one place, centred, and takes the focus.
            centre(m_resultsWindow);
        }
        WindowFront::bringToFront(m_resultsWindow);
    }
}

// One recording, transcription or other piece of work is enough, whether it belongs to dictation
// or to the meetings; the updater asks this through isBusy.
bool AppDelegate::isAppBusy() const
{
    const AppController &c = *m_controller;
    const MeetingStore &meetings = m_assembly->meetingStore();
    return c.isRecording() || c.isWorking() || c.meetingOperations().meetingOperation() || meetings.isRecording()
        || meetings.isTranscribing() || meetings.isFinalizing();
}

void AppDelegate::applyLoginItem(bool enabled)
{
    LoginItem::applyLoginItem(enabled);
}

// Sends this process's own launch token along, which the running instance receives in handleReopen
// and uses to raise its window. The result is whatever the channel's send reports.
bool AppDelegate::handOverToRunningInstance()
{
    return InstanceChannel::send(InstanceChannel::reopenLine(InstanceChannel::launchActivationToken()));
}

void AppDelegate::listenForReopen()
{
    m_instanceChannel = new InstanceChannel(DictationCommandChannel::shared(), this);
    // If the channel cannot listen, the application runs on, only without answering second starts.
    // The channel is a child of the delegate and goes with it.
    if (m_instanceChannel->listen())
        connect(m_instanceChannel, &InstanceChannel::reopenRequested, this, &AppDelegate::handleReopen);
}
