#include "dashboard/ui/history_pane.h"

#include "core/ui/look.h"
#include "dashboard/dashboard_formatters.h"
#include "dashboard/history_actions.h"
#include "dashboard/history_copy_feedback.h"
#include "dashboard/ui/small_views.h"
#include "settings/settings_source.h"
#include "settings/history_store.h"
#include "settings/usage_counters.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <QVBoxLayout>

using namespace DashboardUi;

HistoryPane::HistoryPane(DashboardContext &context, QWidget *parent) : RebuildingView(parent), m_context(context)
{
    setObjectName(QStringLiteral("historyPane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    connect(&context.history, &HistoryStore::entriesChanged, this, &HistoryPane::entriesChanged);
    // Only the empty state shows a setting (the push-to-talk key).
    connect(&context.settings, &SettingsSource::settingsChanged, this, [this] {
        if (m_shown.isEmpty())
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
    retireList();
    clearLayout(column);
    m_rows.clear();
    m_shown = m_context.history.entries();
    column->addWidget(pageHeader(look, QStringLiteral("History"),
                                 QStringLiteral("Stored only on this computer \u2014 never synced to a server."), this));
    if (m_shown.isEmpty()) {
        column->addSpacing(10);
        column->addWidget(emptyStateCard(look, m_context.reduceMotion(), QStringLiteral("Nothing yet."),
                                         DashboardText::historyEmptyMessage(m_context.settings.settings().hotkey), {}, {},
                                         this));
        return;
    }
    m_list = new QWidget(this);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 10, 0, 0);
    m_listColumn->setSpacing(0);
    column->addWidget(m_list);
    column->addSpacing(6);
    QLabel *footnote = text(QStringLiteral("Raw audio is discarded after transcription. Delete everything from "
                                           "Settings \u203A Privacy."),
                            11, QFont::Normal, look.secondaryInk, this);
    footnote->setObjectName(QStringLiteral("historyFootnote"));
    column->addWidget(footnote);
    buildMoreRows();
}

HistoryRow *HistoryPane::makeRow(const HistoryEntry &entry, QWidget *page)
{
    return new HistoryRow(entry, m_context.copyFeedback.isCopied(entry.id),
                          [context = &m_context, entry] { copyEntry(*context, entry); }, m_context.look(),
                          m_context.reduceMotion(), page);
}

namespace {

void dismantle(const QPointer<QWidget> &list)
{
    if (!list)
        return;
    const QList<QWidget *> pages = list->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    if (pages.isEmpty()) {
        delete list.data();
        return;
    }
    delete pages.last();
    QTimer::singleShot(0, list, [list] { dismantle(list); });
}

} // namespace

void HistoryPane::retireList()
{
    if (!m_list)
        return;
    layout()->removeWidget(m_list);
    m_list->hide();
    m_list->setObjectName(QStringLiteral("retiredHistoryList"));
    dismantle(m_list);
    m_list = nullptr;
    m_listColumn = nullptr;
}

void HistoryPane::buildMoreRows()
{
    if (!m_list)
        return;
    const qsizetype end = std::min(m_rows.size() + rowsPerTurn, m_shown.size());
    if (end <= m_rows.size())
        return;
    // Each batch is a page of its own: the list then lays out only the new page and places the
    // others as they were, instead of laying out every row again on each turn.
    auto *page = new QWidget(m_list);
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    for (qsizetype i = m_rows.size(); i < end; ++i) {
        HistoryRow *row = makeRow(m_shown.at(i), page);
        pageColumn->addWidget(row);
        m_rows.append(row);
    }
    m_listColumn->addWidget(page);
    if (m_rows.size() < m_shown.size() && !m_moreScheduled) {
        m_moreScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_moreScheduled = false;
            buildMoreRows();
        });
    }
}

void HistoryPane::entriesChanged(const QList<HistoryEntry> &entries)
{
    if (!addNewestRows(entries))
        scheduleRebuild();
}

bool HistoryPane::addNewestRows(const QList<HistoryEntry> &entries)
{
    if (!m_list || m_rows.isEmpty() || entries.isEmpty())
        return false;
    // The old list must go on unchanged after the new entries, short of what was cut from its end.
    qsizetype added = 0;
    while (added < std::min(entries.size(), rowsPerTurn) && entries.at(added) != m_shown.first())
        ++added;
    if (added == 0 || added == entries.size())
        return false;
    const qsizetype kept = entries.size() - added;
    if (kept > m_shown.size() || !std::equal(entries.cbegin() + added, entries.cend(), m_shown.cbegin()))
        return false;
    QWidget *firstPage = m_rows.first()->parentWidget();
    auto *firstColumn = static_cast<QVBoxLayout *>(firstPage->layout());
    for (qsizetype i = added - 1; i >= 0; --i) {
        HistoryRow *row = makeRow(entries.at(i), firstPage);
        firstColumn->insertWidget(0, row);
        row->lower(); // first among the page's children too, as it is on the screen
        m_rows.prepend(row);
    }
    m_shown = entries;
    while (m_rows.size() > m_shown.size()) {
        HistoryRow *row = m_rows.takeLast();
        QWidget *page = row->parentWidget();
        delete row;
        if (page->findChildren<HistoryRow *>().isEmpty())
            delete page;
    }
    return true;
}

void HistoryPane::refreshCopiedMarks()
{
    for (HistoryRow *row : std::as_const(m_rows))
        row->setCopied(m_context.copyFeedback.isCopied(row->entryId()));
}
