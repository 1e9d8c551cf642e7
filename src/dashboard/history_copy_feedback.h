#pragma once

#include <QObject>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <optional>

// Which history entry the dashboard copied last: its row shows a "Copied" mark until a short
// delay after the latest copy. A newer copy moves the mark and restarts the delay. Main thread.
class HistoryCopyFeedback : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds markDuration{1500};

    explicit HistoryCopyFeedback(QObject *parent = nullptr);

    std::optional<QUuid> copiedEntryID() const { return m_copiedEntryID; }
    bool isCopied(const QUuid &id) const { return m_copiedEntryID && *m_copiedEntryID == id; }
    void markCopied(const QUuid &id, std::chrono::milliseconds delay = markDuration);

signals:
    void copiedEntryIDChanged();

private:
    void setCopied(const std::optional<QUuid> &id);

    std::optional<QUuid> m_copiedEntryID;
    QTimer m_reset;
};
