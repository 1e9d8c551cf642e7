#pragma once

#include "dashboard/ui/dashboard_context.h"
#include "settings/history_entry.h"

class HistoryRow;

// The History pane: every kept dictation, newest first, each with its copy button.
class HistoryPane : public RebuildingView {
    Q_OBJECT

public:
    explicit HistoryPane(DashboardContext &context, QWidget *parent = nullptr);

    // Puts the entry's text on the clipboard and marks its row for a moment; a write that does
    // not take leaves the clipboard as it was, marks nothing and counts nothing.
    static bool copyEntry(DashboardContext &context, const HistoryEntry &entry);

protected:
    void rebuild() override;

private:
    void refreshCopiedMarks();

    DashboardContext &m_context;
    QList<HistoryRow *> m_rows;
};
