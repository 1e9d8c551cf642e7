#pragma once

#include "dashboard/csat_trigger.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/history_copy_feedback.h"
#include "dashboard/ui/dashboard_context.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class DashboardSidebar;
class QMenu;
class QScrollArea;
class QVBoxLayout;

// The "dashboard" window titled "Vantelo": the sidebar beside one pane at a time, the sheets
// and the delete-history confirmation, the satisfaction card and the confetti. It owns only its
// view state; the program lends it every store and client it shows.
class DashboardView : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 1000;
    static constexpr int minimumHeight = 768;

    struct Services {
        DesktopAppearance *appearance = nullptr;
        UpdaterController *updater = nullptr;
        QMenu *trayMenu = nullptr; // offered in the sidebar when there is no tray
        std::function<bool()> trayIconVisible; // none: no tray
        DictationPasteboard *pasteboard = nullptr; // none: the system clipboard
        DashboardHostedViews hosted;
    };

    DashboardView(const DashboardSources &sources, Services services, QWidget *parent = nullptr);
    ~DashboardView() override;

    DashboardState &state() { return m_state; }
    DashboardContext &context() { return *m_context; }
    HistoryCopyFeedback &copyFeedback() { return m_copyFeedback; }
    CsatTrigger &csat() { return m_csat; }
    // The widget of the pane on screen (the meetings view on Meetings).
    QWidget *currentPane() const { return m_pane; }

    // Asks whether the satisfaction card is due, from what the desktop says about the focus.
    void maybeShowCsat();
    // Runs a choice of the delete-history confirmation; says so when a file could not be rewritten.
    void wipeHistory(bool keepFirst);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildAll();
    void placePane();
    void presentSheet(const DashboardHostedViews::Sheet &factory, const QString &title, bool shown,
                      QPointer<QWidget> &dialog, const std::function<void()> &closed);
    void confirmDeleteHistory();
    void updateCsatOverlay();
    void updateConfettiOverlay();
    void positionOverlays();
    // Where the satisfaction card rests, without its shadow; empty while it is not shown.
    QRect csatCardArea() const;
    QRect csatCardArea(const QSize &outerSize) const;
    void keepContentClearOfCard();
    void revealControl(const QString &name);
    void keepFocusClearOfCard(QWidget *control);
    void focusAfterCard();

    Services m_services;
    DashboardState m_state;
    HistoryCopyFeedback m_copyFeedback;
    std::unique_ptr<DashboardContext> m_context;
    CsatTrigger m_csat;

    DashboardSidebar *m_sidebar = nullptr;
    QWidget *m_content = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPointer<QWidget> m_pane;
    QPointer<QWidget> m_interviewSheet;
    QPointer<QWidget> m_feedbackSheet;
    QPointer<QWidget> m_shareSheet;
    QPointer<QWidget> m_csatCard;
    QPointer<QWidget> m_focusBeforeCard;
    QPointer<QWidget> m_confetti;
    bool m_confirmingDelete = false;
};
