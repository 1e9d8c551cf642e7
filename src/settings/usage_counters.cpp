/*
 * Keeps a count per usage event in memory and writes the whole map to its JSON file after each
 * increment. The constructor loads the file, and setCounts() changes memory only, so its caller
 * must call save() to keep the result.
 */
#include "settings/usage_counters.h"

#include "core/json.h"
#include "settings/data_folder.h"

#include <QJsonObject>

#include <limits>

namespace {

const QString kFileName = QStringLiteral("usage_counters.json");

} // namespace

UsageCounters::UsageCounters(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_file(folder.isEmpty() ? DataFolder::storageDirectory() : folder, kFileName, StoreFile::Damage::told)
{
    m_file.read([this](const QJsonValue &json) {
        const auto counts = Json::integerMap(json);
        // A refused file leaves the map empty, and count() then answers 0 for every event.
        if (counts)
            m_counts = *counts;
        return counts.has_value();
    });
}

void UsageCounters::setCounts(const QMap<QString, qint64> &counts)
{
    if (counts == m_counts)
        return;
    m_counts = counts;
    emit countsChanged();
}

void UsageCounters::increment(UsageEvent event)
{
    // operator[] inserts a missing key with 0, so an event's first increment stores 1.
    qint64 &value = m_counts[toRaw(event)];
    if (value < std::numeric_limits<qint64>::max())
        ++value;
    emit countsChanged();
    save();
}

void UsageCounters::save()
{
    QJsonObject object;
    for (auto it = m_counts.begin(); it != m_counts.end(); ++it)
        object.insert(it.key(), QJsonValue(it.value()));
    m_file.write(object);
}
