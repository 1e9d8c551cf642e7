#include "dashboard/history_copy_feedback.h"

HistoryCopyFeedback::HistoryCopyFeedback(QObject *parent)
    : QObject(parent)
{
    m_reset.setSingleShot(true);
    m_reset.setTimerType(Qt::PreciseTimer);
    // The timer belongs to this object, so a reset can never outlive it.
    connect(&m_reset, &QTimer::timeout, this, [this] { setCopied(std::nullopt); });
}

void HistoryCopyFeedback::markCopied(const QUuid &id, std::chrono::milliseconds delay)
{
    m_reset.stop();
    setCopied(id);
    m_reset.start(delay);
}

void HistoryCopyFeedback::setCopied(const std::optional<QUuid> &id)
{
    if (m_copiedEntryID == id)
        return;
    m_copiedEntryID = id;
    emit copiedEntryIDChanged();
}
