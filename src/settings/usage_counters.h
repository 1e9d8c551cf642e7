#pragma once

#include "settings/store_file.h"
#include "settings/usage_event.h"

#include <QMap>
#include <QObject>
#include <QString>

// How often the user reached each part of the product, kept in "usage_counters.json" as one
// object of counter key → count. Main thread only.
class UsageCounters : public QObject {
    Q_OBJECT
    Q_PROPERTY(QMap<QString, qint64> counts READ counts WRITE setCounts NOTIFY countsChanged)

public:
    // Reads the file in `folder` (the data folder when empty). A missing or undecodable file
    // gives no counts; the file is left alone until the next increment.
    explicit UsageCounters(const QString &folder = {}, QObject *parent = nullptr);

    QMap<QString, qint64> counts() const { return m_counts; }
    qint64 count(UsageEvent event) const { return m_counts.value(toRaw(event)); }

    // Publishes the map without saving it.
    void setCounts(const QMap<QString, qint64> &counts);

    // Adds one to the event's counter (stopping at the largest 64-bit value) and saves.
    void increment(UsageEvent event);

    // Writes the current counts whole, as after a reset of the remote data.
    void save();

signals:
    void countsChanged();

private:
    StoreFile m_file;
    QMap<QString, qint64> m_counts;
};
