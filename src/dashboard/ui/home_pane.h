#pragma once

#include "dashboard/ui/dashboard_context.h"

#include <QSet>
#include <QUuid>

// The Home pane: the no-tray notice, this run's dictation results, time back, first words, the
// week chart, where the user dictates and the latest dictations.
class HomePane : public RebuildingView {
    Q_OBJECT

public:
    explicit HomePane(DashboardContext &context, QWidget *parent = nullptr);

    // Bar height of a week-chart column for a day of `minutes` when the busiest day has `scale`.
    static double barHeight(qint64 minutes, qint64 scale);

protected:
    void rebuild() override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *noTrayBanner();
    QWidget *pendingResultsSection();
    QWidget *timeBackRow();
    QWidget *weekChartCard();
    QWidget *appsAndRecentRow();

    DashboardContext &m_context;
    DashboardLook m_look;
    QSet<QUuid> m_expanded;
};
