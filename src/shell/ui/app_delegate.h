#pragma once

#include "cleanup/rewrite_recovery_issue.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

class AppAssembly;
class AppController;
struct AppControllerServices;
class DashboardView;
class DesktopAppearance;
class HttpsUpdateFeed;
class OnboardingWindow;
class InstanceChannel;
class SecretStore;
class QWidget;
class StatusIconAnimator;
class TrayMenu;
class UpdaterController;

// The program's spine: builds the one controller from the loaded settings, runs the start-up
// sequence, owns the first-run window, the dashboard window and the recovery panel, answers a
// second launch (reopen), lends the updater its busy probe and applies the login item.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    AppDelegate(DesktopAppearance *appearance, std::shared_ptr<SecretStore> secretStore, QObject *parent = nullptr);
    // With the controller's services given; the pill's window is added when they have none.
    AppDelegate(DesktopAppearance *appearance, AppControllerServices services, QObject *parent = nullptr);
    ~AppDelegate() override;

    AppController &controller() const { return *m_controller; }
    // The program's wiring: the stores and clients the views are handed.
    AppAssembly &assembly() const { return *m_assembly; }
    TrayMenu *tray() const { return m_tray.get(); }

    void launch();
    void handleReopen(const QByteArray &activationToken);
    void showOnboarding(const QByteArray &activationToken = {});
    void showRecoveryPanel(const RewriteRecoveryIssue &issue);
    void hideRecoveryPanel();
    void openWindow(const QString &identifier);
    bool isAppBusy() const;
    static void applyLoginItem(bool enabled);

    // Single instance: true when another Vantelo of this user already runs (it was asked to
    // reopen); this process should then quit.
    static bool handOverToRunningInstance();

private:
    void listenForReopen();

    DesktopAppearance *m_appearance;
    std::unique_ptr<AppAssembly> m_assembly;
    AppController *m_controller = nullptr; // the assembly's
    std::unique_ptr<StatusIconAnimator> m_icon;
    std::unique_ptr<HttpsUpdateFeed> m_updateFeed;
    std::unique_ptr<UpdaterController> m_updater;
    std::unique_ptr<TrayMenu> m_tray;
    QPointer<OnboardingWindow> m_onboardingWindow;
    QPointer<QWidget> m_recoveryWindow;
    QPointer<DashboardView> m_dashboard;
    QPointer<QWidget> m_resultsWindow;
    InstanceChannel *m_instanceChannel = nullptr;
    // While a second start opens the dashboard: its activation token, for that one raise.
    QByteArray m_reopenToken;
};
