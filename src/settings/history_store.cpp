#include "settings/history_store.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/saturating.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

QJsonObject encodeCounts(const HistoryStore::WordCounts &counts)
{
    QJsonObject object;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace

HistoryStore::HistoryStore(const QString &folder, const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? clock : &Clock::system())
    , m_entriesFile(folder, QStringLiteral("history.json"))
    , m_dailyWordsFile(folder, QStringLiteral("stats.json"))
    , m_appWordsFile(folder, QStringLiteral("app_stats.json"))
    , m_firstEntryFile(folder, QStringLiteral("first_entry.json"))
{
    load();
}

void HistoryStore::load()
{
    // Initial values are set directly: loading writes only the back-filled files below.
    m_entriesFile.read([this](const QJsonValue &json) {
        if (!json.isArray())
            return false;
        QList<HistoryEntry> loaded;
        for (const QJsonValue &element : json.toArray()) {
            std::optional<HistoryEntry> entry = HistoryEntry::fromJson(element);
            if (!entry)
                return false;
            loaded.append(std::move(*entry));
        }
        m_entries = std::move(loaded); // as stored: neither sorted nor cut here
        return true;
    });

    std::optional<HistoryEntry> storedFirst;
    m_firstEntryFile.read([&storedFirst](const QJsonValue &json) {
        if (json.isNull())
            return true;
        storedFirst = HistoryEntry::fromJson(json);
        return storedFirst.has_value();
    });
    if (storedFirst)
        m_firstEntry = storedFirst;
    else if (!m_entries.isEmpty())
        m_firstEntry = m_entries.last();

    m_dailyWordsFile.read([this](const QJsonValue &json) {
        std::optional<WordCounts> counts = Json::integerMap(json);
        if (counts)
            m_dailyWords = std::move(*counts);
        return counts.has_value();
    });

    const bool appWordsRead = m_appWordsFile.read([this](const QJsonValue &json) {
        std::optional<WordCounts> counts = Json::integerMap(json);
        if (counts)
            m_appWords = std::move(*counts);
        return counts.has_value();
    });
    if (!appWordsRead) {
        for (const HistoryEntry &entry : std::as_const(m_entries))
            m_appWords[entry.app] = saturatingAdd(m_appWords.value(entry.app), entry.words);
        if (!m_appWords.isEmpty())
            saveAppWords();
    }

    if (!storedFirst && m_firstEntry)
        saveFirstEntry();
}

QDateTime HistoryStore::now() const
{
    return m_clock->now().toLocalTime();
}

void HistoryStore::setEntries(const QList<HistoryEntry> &entries)
{
    const bool changed = entries != m_entries;
    m_entries = entries;
    if (changed)
        emit entriesChanged(m_entries);
    saveEntries();
}

void HistoryStore::setDailyWords(const WordCounts &dailyWords)
{
    const bool changed = dailyWords != m_dailyWords;
    m_dailyWords = dailyWords;
    if (changed)
        emit dailyWordsChanged(m_dailyWords);
    saveDailyWords();
}

void HistoryStore::setAppWords(const WordCounts &appWords)
{
    const bool changed = appWords != m_appWords;
    m_appWords = appWords;
    if (changed)
        emit appWordsChanged(m_appWords);
    saveAppWords();
}

void HistoryStore::setFirstEntry(const std::optional<HistoryEntry> &firstEntry)
{
    const bool changed = firstEntry != m_firstEntry;
    m_firstEntry = firstEntry;
    if (changed)
        emit firstEntryChanged(m_firstEntry);
    saveFirstEntry();
}

// The four files describe one history: while one of them cannot be replaced safely, none is
// written, so they never disagree; the next write after the copy succeeds writes all of them whole.
bool HistoryStore::filesWritable() const
{
    bool writable = true;
    for (const StoreFile *file : {&m_entriesFile, &m_dailyWordsFile, &m_appWordsFile, &m_firstEntryFile})
        writable = StoreFile::readyToReplace(file->path()) && writable;
    return writable;
}

void HistoryStore::saveThrough(void (HistoryStore::*write)())
{
    if (!filesWritable()) {
        m_unsaved = true;
        return;
    }
    if (m_unsaved) {
        m_unsaved = false;
        writeEntries();
        writeDailyWords();
        writeAppWords();
        writeFirstEntry();
        return;
    }
    (this->*write)();
}

void HistoryStore::saveEntries()
{
    saveThrough(&HistoryStore::writeEntries);
}

void HistoryStore::writeEntries()
{
    QJsonArray array;
    for (const HistoryEntry &entry : std::as_const(m_entries))
        array.append(entry.toJson());
    m_entriesFile.write(array);
}

void HistoryStore::saveDailyWords()
{
    saveThrough(&HistoryStore::writeDailyWords);
}

void HistoryStore::writeDailyWords()
{
    m_dailyWordsFile.write(encodeCounts(m_dailyWords));
}

void HistoryStore::saveAppWords()
{
    saveThrough(&HistoryStore::writeAppWords);
}

void HistoryStore::writeAppWords()
{
    m_appWordsFile.write(encodeCounts(m_appWords));
}

void HistoryStore::saveFirstEntry()
{
    saveThrough(&HistoryStore::writeFirstEntry);
}

void HistoryStore::writeFirstEntry()
{
    m_firstEntryFile.write(m_firstEntry ? m_firstEntry->toJson() : QJsonValue(QJsonValue::Null));
}

void HistoryStore::add(const QString &app, const QString &text, qint64 words, const QDateTime &timestamp)
{
    const HistoryEntry entry{QUuid::createUuid(), timestamp, app, text, words};
    if (!m_firstEntry)
        setFirstEntry(entry);

    QList<HistoryEntry> entries = m_entries;
    entries.prepend(entry);
    if (entries.size() > maxEntries)
        entries.resize(maxEntries); // the oldest go; the running totals keep their words
    setEntries(entries);

    WordCounts daily = m_dailyWords;
    const QString day = dayKey(timestamp);
    daily[day] = saturatingAdd(daily.value(day), words);
    setDailyWords(daily);

    WordCounts perApp = m_appWords;
    perApp[app] = saturatingAdd(perApp.value(app), words);
    setAppWords(perApp);
}

void HistoryStore::clear(bool keepFirst)
{
    setEntries({});
    setDailyWords({});
    setAppWords({});
    if (!keepFirst)
        setFirstEntry(std::nullopt);
}

qint64 HistoryStore::totalWords() const
{
    qint64 total = 0;
    for (qint64 words : m_dailyWords)
        total = saturatingAdd(total, words);
    return total;
}

int HistoryStore::streakDays() const
{
    int streak = 0;
    for (QDateTime day = now(); day.isValid(); day = day.addDays(-1)) {
        const auto it = m_dailyWords.constFind(dayKey(day));
        if (it == m_dailyWords.cend() || *it < 1)
            return streak;
        ++streak;
    }
    return streak;
}

std::optional<QDateTime> HistoryStore::usingSince() const
{
    if (m_dailyWords.isEmpty())
        return std::nullopt;
    // QMap orders its keys by plain text comparison: the first is the earliest day.
    const QDate date = QDate::fromString(m_dailyWords.firstKey(), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date.startOfDay();
}

QList<HistoryStore::AppShare> HistoryStore::appBreakdown() const
{
    qint64 total = 0;
    for (qint64 words : m_appWords)
        total = saturatingAdd(total, words);
    if (total < 1)
        return {};
    QList<AppShare> rows;
    for (auto it = m_appWords.cbegin(); it != m_appWords.cend(); ++it)
        rows.append({it.key(), it.value(), double(it.value()) / double(total)});
    std::stable_sort(rows.begin(), rows.end(), [](const AppShare &a, const AppShare &b) { return a.words > b.words; });
    return rows;
}

QList<qint64> HistoryStore::lastSevenDays() const
{
    const QDateTime today = now();
    QList<qint64> days;
    for (int offset = -6; offset <= 0; ++offset)
        days.append(m_dailyWords.value(dayKey(today.addDays(offset)), 0));
    return days;
}

QList<qint64> HistoryStore::lastWeekMinutes() const
{
    QList<qint64> minutes = lastSevenDays();
    for (qint64 &value : minutes)
        value = minutesSaved(value);
    return minutes;
}

qint64 HistoryStore::minutesSaved(qint64 words)
{
    // Rounded half away from zero without forming words ± 20, which overflows at the ends.
    const qint64 whole = words / 40;
    const qint64 rest = words % 40;
    if (rest >= 20)
        return whole + 1;
    if (rest <= -20)
        return whole - 1;
    return whole;
}

QString HistoryStore::dayKey(const QDateTime &moment)
{
    return moment.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}
