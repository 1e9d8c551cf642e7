#include "dashboard/ui/history_pane.h"

#include "core/ui/look.h"
#include "dashboard/dashboard_formatters.h"
#include "dashboard/history_actions.h"
#include "dashboard/history_copy_feedback.h"
#include "dashboard/ui/history_list_view.h"
#include "dashboard/ui/small_views.h"
#include "settings/history_store.h"
#include "settings/settings_source.h"
#include "settings/usage_counters.h"

#include <QVBoxLayout>

using namespace DashboardUi;

HistoryPane::HistoryPane(DashboardContext &context, QWidget *parent)
    : RebuildingView(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("historyPane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    connect(&context.history, &HistoryStore::entriesChanged, this, &HistoryPane::entriesChanged);
    // Only the empty state shows a setting (the push-to-talk key).
    connect(&context.settings, &SettingsSource::settingsChanged, this, [this] {
        if (m_model.rowCount() == 0)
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
    context.counters.increment(UsageEvent::historyCopied);
    return true;
}

void HistoryPane::rebuild()
{
    const Look look = m_context.look();
    auto *column = static_cast<QVBoxLayout *>(layout());
    clearLayout(column);
    m_list = nullptr;
    m_model.setEntries(m_context.history.entries());
    column->addWidget(pageHeader(look, QStringLiteral("History"),
                                 QStringLiteral("Stored only on this computer \u2014 never synced to a server."),
                                 this));
    if (m_model.rowCount() == 0) {
        column->addSpacing(10);
        column->addWidget(emptyStateCard(look, m_context.reduceMotion(), QStringLiteral("Nothing yet."),
                                         DashboardText::historyEmptyMessage(m_context.settings.settings().hotkey), {},
                                         {}, this));
        return;
    }
    m_list = new HistoryListView(
        m_model, [this](const HistoryEntry &entry, QWidget *parent) { return makeRow(entry, parent); }, this);
    column->addWidget(m_list);
    column->addSpacing(6);
    QLabel *footnote = text(QStringLiteral("Raw audio is discarded after transcription. Delete everything from "
                                           "Settings \u203A Privacy."),
                            11, QFont::Normal, look.secondaryInk, this);
    footnote->setObjectName(QStringLiteral("historyFootnote"));
    column->addWidget(footnote);
}

HistoryRow *HistoryPane::makeRow(const HistoryEntry &entry, QWidget *parent)
{
    return new HistoryRow(
        entry, m_context.copyFeedback.isCopied(entry.id), [context = &m_context, entry] { copyEntry(*context, entry); },
        m_context.look(), m_context.reduceMotion(), parent);
}

void HistoryPane::entriesChanged(const QList<HistoryEntry> &entries)
{
    // The list follows the model row by row; only the switch to or from the empty state builds
    // the pane again.
    const bool wasEmpty = m_model.rowCount() == 0;
    m_model.setEntries(entries);
    if (wasEmpty != entries.isEmpty() || (!m_list && !entries.isEmpty()))
        scheduleRebuild();
}

void HistoryPane::refreshCopiedMarks()
{
    if (!m_list)
        return;
    for (HistoryRow *row : m_list->rows())
        row->setCopied(m_context.copyFeedback.isCopied(row->entryId()));
}
