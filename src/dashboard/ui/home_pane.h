#pragma once

#include "core/ui/look.h"
#include "dashboard/ui/dashboard_context.h"
#include "dictation/dictation_lifecycle.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>

class QLabel;
class QToolButton;
class QVBoxLayout;

// The Home pane: the no-tray notice, this run's dictation results, time back, first words, the
// week chart, where the user dictates and the latest dictations.
class HomePane : public RebuildingView {
    Q_OBJECT

public:
    explicit HomePane(DashboardContext &context, QWidget *parent = nullptr);

    // Bar height of a week-chart column for a day of `minutes` when the busiest day has `scale`.
    static double barHeight(qint64 minutes, qint64 scale);

    // How many of this run's results Home draws, newest first; a line under them gives the full
    // count and where every one of them can be reached.
    static constexpr int shownResults = 20;

protected:
    void rebuild() override;
    void showEvent(QShowEvent *event) override;

private:
    struct ResultRow {
        QWidget *group = nullptr;
        QToolButton *title = nullptr;
        QLabel *status = nullptr;
    };

    // A dictation changes the results and the history figures; each part is brought up to date
    // on its own, at most once per event-loop turn, and the rest of the pane stays as it is.
    void scheduleResultsUpdate();
    void scheduleFiguresUpdate();
    void scheduleOnce(bool &scheduled, void (HomePane::*update)());
    void updateResults();
    void updateFigures();
    void replaceSection(QPointer<QWidget> &slot, QWidget *fresh);

    QWidget *warningBanner(const QString &objectName, const QString &title, const QString &body,
                           bool selectableBody = false);
    QWidget *noTrayBanner();
    QWidget *historyUnsavedBanner();
    QWidget *damagedFilesBanner();
    QWidget *dictationOffBanner();
    QWidget *pendingResultsSection();
    ResultRow resultRow(const QUuid &id, const QString &resultText, QWidget *section);
    QString resultTitle(const DictationLifecycle::Pending &result) const;
    static QString resultStatus(const DictationLifecycle::Pending &result);
    QWidget *timeBackRow();
    QWidget *weekChartCard();
    QWidget *appsAndRecentRow();

    DashboardContext &m_context;
    Look m_look;
    QSet<QUuid> m_expanded;
    QPointer<QWidget> m_results;
    QVBoxLayout *m_resultColumn = nullptr;
    QLabel *m_resultCount = nullptr;
    QHash<QUuid, ResultRow> m_resultRows;
    QPointer<QWidget> m_timeBack;
    QPointer<QWidget> m_weekChart;
    QPointer<QWidget> m_appsAndRecent;
    bool m_resultsScheduled = false;
    bool m_figuresScheduled = false;
};
