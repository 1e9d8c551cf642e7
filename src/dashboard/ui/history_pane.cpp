#include "dashboard/ui/history_pane.h"

#include "dashboard/dashboard_formatters.h"
#include "dashboard/history_actions.h"
#include "dashboard/history_copy_feedback.h"
#include "dashboard/ui/small_views.h"
#include "dictation/app_controller.h"
#include "settings/history_store.h"
#include "settings/usage_counters.h"

#include <QVBoxLayout>

using namespace DashboardUi;

HistoryPane::HistoryPane(DashboardContext &context, QWidget *parent) : RebuildingView(parent), m_context(context)
{
    setObjectName(QStringLiteral("historyPane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    connect(&context.controller.historyStore(), &HistoryStore::entriesChanged, this, &HistoryPane::scheduleRebuild);
    // Only the empty state shows a setting (the push-to-talk key).
    connect(&context.controller, &AppController::settingsChanged, this, [this] {
        if (m_rows.isEmpty())
            scheduleRebuild();
    });
    connect(&context.copyFeedback, &HistoryCopyFeedback::copiedEntryIDChanged, this, &HistoryPane::refreshCopiedMarks);
    rebuildNow();
}

bool HistoryPane::copyEntry(DashboardContext &context, const HistoryEntry &entry)
{
    if (!HistoryActions::copyText(context.pasteboard, entry.text))
        return false;
    context.copyFeedback.markCopied(entry.id);
    context.controller.usageCounters().increment(UsageEvent::historyCopied);
    return true;
}

void HistoryPane::rebuild()
{
    const DashboardLook look = m_context.look();
    auto *column = static_cast<QVBoxLayout *>(layout());
    clearLayout(column);
    m_rows.clear();
    column->addWidget(pageHeader(look, QStringLiteral("History"),
                                 QStringLiteral("Stored only on this computer \u2014 never synced to a server."), this));
    const QList<HistoryEntry> entries = m_context.controller.historyStore().entries();
    if (entries.isEmpty()) {
        column->addSpacing(10);
        column->addWidget(emptyStateCard(look, m_context.reduceMotion(), QStringLiteral("Nothing yet."),
                                         DashboardText::historyEmptyMessage(m_context.controller.settings().hotkey), {}, {},
                                         this));
        return;
    }
    auto *list = new QWidget(this);
    list->setObjectName(QStringLiteral("historyList"));
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 10, 0, 0);
    listColumn->setSpacing(0);
    for (const HistoryEntry &entry : entries) {
        auto *row = new HistoryRow(entry, m_context.copyFeedback.isCopied(entry.id),
                                   [context = &m_context, entry] { copyEntry(*context, entry); }, look,
                                   m_context.reduceMotion(), list);
        listColumn->addWidget(row);
        m_rows.append(row);
    }
    column->addWidget(list);
    column->addSpacing(6);
    QLabel *footnote = text(QStringLiteral("Raw audio is discarded after transcription. Delete everything from "
                                           "Settings \u203A Privacy."),
                            11, QFont::Normal, look.secondaryInk, this);
    footnote->setObjectName(QStringLiteral("historyFootnote"));
    column->addWidget(footnote);
}

void HistoryPane::refreshCopiedMarks()
{
    for (HistoryRow *row : std::as_const(m_rows))
        row->setCopied(m_context.copyFeedback.isCopied(row->entryId()));
}
