#pragma once

#include <QWidget>

#include <functional>
#include <memory>

struct OnboardingAccess;
class DesktopAppearance;
class OBButton;
class DownloadProgressCapsule;
class FileManager;
class OnboardingFlow;
class OnboardingPage;
class PermissionProbe;
class QLabel;
class QStackedWidget;
class QSystemTrayIcon;

// The first-run window "Welcome to Vantelo" (720 × 470): five steps one at a time with a
// footer that moves between them. The application keeps one and brings the same one back, so
// reopening shows the step where the user left.
class OnboardingWindow : public QWidget {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(bool)> applyLoginItem;
        // The tray icon the callout points at; none where there is no tray.
        std::function<QSystemTrayIcon *()> trayIcon;
        DesktopAppearance *appearance = nullptr;
        // The desktop's permission answers; none: the live ones.
        PermissionProbe *permissions = nullptr;
        // Opens the speech model's folder; none where the desktop has no file manager.
        std::shared_ptr<FileManager> fileManager;
    };

    OnboardingWindow(const OnboardingAccess &access, Hooks hooks, QWidget *parent = nullptr);
    // Kept for callers that only know the login item.
    OnboardingWindow(const OnboardingAccess &access, std::function<void(bool)> applyLoginItem,
                     QWidget *parent = nullptr);
    ~OnboardingWindow() override;

    OnboardingFlow &flow() const { return *m_flow; }
    OnboardingPage *page(int step) const;
    OBButton *backButton() const { return m_back; }
    QLabel *caption() const { return m_caption; }
    OBButton *primaryButton() const { return m_primary; }
    QLabel *countText() const { return m_count; }
    OBButton *continueAnywayButton() const { return m_anyway; }
    DownloadProgressCapsule *progressCapsule() const { return m_capsule; }

    // Start using it.
    void finish();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildFooter(QWidget *footer);
    void refreshFooter();
    void applyAppearance();
    void switchTo(int step, bool animated);
    // Gives the focus to the step's first control (the footer's when it has none) and has screen
    // readers say its title.
    void presentStep(OnboardingPage *page, bool keyboard);
    // Why the user is welcomed again (a settings file that could not be read) or why nothing
    // will be kept (a data folder that cannot be written): told once, over the window.
    void tellStorageTrouble();
    // The footer's first button a user can press: its main one, "Continue anyway", or "‹ Back".
    QWidget *footerControl() const;

    Hooks m_hooks;
    std::unique_ptr<OnboardingFlow> m_flow;
    QStackedWidget *m_stack;
    QList<OnboardingPage *> m_pages;
    OnboardingPage *m_shown = nullptr;
    OBButton *m_back;
    QLabel *m_caption;
    OBButton *m_primary;
    QLabel *m_count;
    OBButton *m_anyway;
    DownloadProgressCapsule *m_capsule;
    bool m_toldStorageTrouble = false;
};
