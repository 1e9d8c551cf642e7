#include "settings/history_store.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/saturating.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>

namespace {

QJsonObject encodeCounts(const HistoryStore::WordCounts &counts)
{
    QJsonObject object;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace

// What the files held, read on the writer's thread.
struct HistoryStore::Stored {
    QList<HistoryEntry> entries;
    WordCounts dailyWords;
    WordCounts appWords;
    std::optional<HistoryEntry> firstEntry;
    bool firstEntryRead = false; // false: taken from the list and to be written back
    bool appWordsRead = false; // false: rebuilt from the list and to be written back
    bool trimmed = false; // the file held more than the kept entries: to be written back
};

// A wipe waiting for its files: what each part held before, and which change emptied it.
struct HistoryStore::Wipe {
    Stored before;
    std::array<quint64, HistoryWriter::fileCount> change{}; // 0: not part of this wipe
    std::array<quint64, HistoryWriter::fileCount> generation{}; // of the part once emptied
    std::array<bool, HistoryWriter::fileCount> finished{};
    bool written = true;
    std::function<void(bool)> done;
};

HistoryStore::Stored HistoryStore::readStored(HistoryWriter &writer)
{
    Stored stored;
    std::optional<HistoryEntry> oldest;
    writer.read(File::entries, [&stored, &oldest](const QJsonValue &json) {
        if (!json.isArray())
            return false;
        // The history is the latest dictations: a longer file (kept by hand, or from a version
        // that kept more) is cut to them here, and only they are held, whatever its length.
        const QJsonArray array = json.toArray();
        QList<HistoryEntry> loaded;
        loaded.reserve(std::min(array.size(), maxEntries));
        for (qsizetype i = 0; i < array.size(); ++i) {
            std::optional<HistoryEntry> entry = HistoryEntry::fromJson(array.at(i));
            if (!entry)
                return false;
            if (i < maxEntries)
                loaded.append(std::move(*entry));
            else if (i == array.size() - 1)
                oldest = std::move(*entry);
        }
        stored.trimmed = array.size() > maxEntries;
        stored.entries = std::move(loaded); // newest first as stored: not sorted here
        return true;
    });

    std::optional<HistoryEntry> storedFirst;
    writer.read(File::firstEntry, [&storedFirst](const QJsonValue &json) {
        if (json.isNull())
            return true;
        storedFirst = HistoryEntry::fromJson(json);
        return storedFirst.has_value();
    });
    stored.firstEntryRead = storedFirst.has_value();
    if (storedFirst)
        stored.firstEntry = storedFirst;
    else if (oldest)
        stored.firstEntry = oldest;
    else if (!stored.entries.isEmpty())
        stored.firstEntry = stored.entries.last();

    writer.read(File::dailyWords, [&stored](const QJsonValue &json) {
        std::optional<HistoryStore::WordCounts> counts = Json::integerMap(json);
        if (counts)
            stored.dailyWords = std::move(*counts);
        return counts.has_value();
    });

    stored.appWordsRead = writer.read(File::appWords, [&stored](const QJsonValue &json) {
        std::optional<HistoryStore::WordCounts> counts = Json::integerMap(json);
        if (counts)
            stored.appWords = std::move(*counts);
        return counts.has_value();
    });
    if (!stored.appWordsRead) {
        for (const HistoryEntry &entry : std::as_const(stored.entries))
            stored.appWords[entry.app] = saturatingAdd(stored.appWords.value(entry.app), entry.words);
    }
    return stored;
}

HistoryStore::HistoryStore(const QString &folder, const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? clock : &Clock::system())
    , m_writer(std::make_unique<HistoryWriter>(folder))
{
    connect(m_writer.get(), &HistoryWriter::written, this, &HistoryStore::fileWritten);
    load();
}

HistoryStore::~HistoryStore()
{
    // A history that could not be written is tried once more: the disk may have room by now.
    if (m_unsaved)
        saveEntries();
    // The writer finishes what is queued (a wipe right before quitting included); nobody is
    // left to hear how it went.
    disconnect(m_writer.get(), nullptr, this, nullptr);
    m_writer.reset();
}

void HistoryStore::load()
{
    m_writer->post([this, writer = m_writer.get()] {
        // The store outlives this: its writer, which runs it, is ended first.
        auto stored = std::make_shared<Stored>(readStored(*writer));
        QMetaObject::invokeMethod(
            this, [this, stored] { publishLoaded(*stored); }, Qt::QueuedConnection);
    });
}

void HistoryStore::publishLoaded(const Stored &stored)
{
    if (m_loaded)
        return;
    m_loaded = true;
    // Initial values are set directly: loading writes only the back-filled files below.
    m_entries = stored.entries;
    m_dailyWords = stored.dailyWords;
    m_appWords = stored.appWords;
    m_firstEntry = stored.firstEntry;
    if (!m_entries.isEmpty())
        emit entriesChanged(m_entries);
    if (!m_dailyWords.isEmpty())
        emit dailyWordsChanged(m_dailyWords);
    if (!m_appWords.isEmpty())
        emit appWordsChanged(m_appWords);
    if (m_firstEntry)
        emit firstEntryChanged(m_firstEntry);
    {
        const Unit unit(*this);
        if (!stored.appWordsRead && !m_appWords.isEmpty())
            saveAppWords();
        if (!stored.firstEntryRead && m_firstEntry)
            saveFirstEntry();
        if (stored.trimmed)
            saveEntries();
    }
    emit loaded();
}

void HistoryStore::waitUntilLoaded()
{
    if (!m_loaded)
        m_writer->waitForWrites(this);
}

void HistoryStore::ensureLoaded()
{
    // Only a change made in the moments before the files are read waits here.
    waitUntilLoaded();
}

void HistoryStore::flush()
{
    m_writer->waitForWrites(this);
}

void HistoryStore::whenWritten(std::function<void()> done)
{
    m_writer->post([this, done = std::move(done)] {
        // Posted after the outcomes of the writes before it: `saveFailing` already tells them.
        QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
    });
}

QDateTime HistoryStore::now() const
{
    return m_clock->now().toLocalTime();
}

void HistoryStore::setEntries(const QList<HistoryEntry> &entries)
{
    ensureLoaded();
    const bool changed = entries != m_entries;
    m_entries = entries;
    ++m_generation[File::entries];
    if (changed)
        emit entriesChanged(m_entries);
    saveEntries();
}

void HistoryStore::setDailyWords(const WordCounts &dailyWords)
{
    ensureLoaded();
    const bool changed = dailyWords != m_dailyWords;
    m_dailyWords = dailyWords;
    ++m_generation[File::dailyWords];
    if (changed)
        emit dailyWordsChanged(m_dailyWords);
    saveDailyWords();
}

void HistoryStore::setAppWords(const WordCounts &appWords)
{
    ensureLoaded();
    const bool changed = appWords != m_appWords;
    m_appWords = appWords;
    ++m_generation[File::appWords];
    if (changed)
        emit appWordsChanged(m_appWords);
    saveAppWords();
}

void HistoryStore::setFirstEntry(const std::optional<HistoryEntry> &firstEntry)
{
    ensureLoaded();
    const bool changed = firstEntry != m_firstEntry;
    m_firstEntry = firstEntry;
    ++m_generation[File::firstEntry];
    if (changed)
        emit firstEntryChanged(m_firstEntry);
    saveFirstEntry();
}

HistoryWriter::Encode HistoryStore::encoder(File file) const
{
    // Each captures a copy: the writer's thread encodes it while the main thread moves on.
    switch (file) {
    case File::entries:
        return [entries = m_entries] {
            QJsonArray array;
            for (const HistoryEntry &entry : entries)
                array.append(entry.toJson());
            return QJsonValue(array);
        };
    case File::dailyWords:
        return [counts = m_dailyWords] { return QJsonValue(encodeCounts(counts)); };
    case File::appWords:
        return [counts = m_appWords] { return QJsonValue(encodeCounts(counts)); };
    case File::firstEntry:
        return [first = m_firstEntry] { return first ? first->toJson() : QJsonValue(QJsonValue::Null); };
    }
    return {};
}

HistoryStore::Unit::Unit(HistoryStore &store)
    : m_store(store)
{
    ++m_store.m_unitDepth;
}

HistoryStore::Unit::~Unit()
{
    if (--m_store.m_unitDepth == 0)
        m_store.queueUnit();
}

// The four files describe one history: after a write failed, the next one writes all of them
// whole again, so they agree as soon as the disk lets them.
void HistoryStore::save(File file)
{
    ensureLoaded();
    const Unit unit(*this);
    const auto mark = [this](File each) {
        if (!m_unitFiles.contains(each))
            m_unitFiles.append(each);
    };
    if (m_unsaved) {
        m_unsaved = false;
        for (File each : {File::entries, File::dailyWords, File::appWords, File::firstEntry})
            mark(each);
    }
    mark(file);
}

void HistoryStore::queueUnit()
{
    if (m_unitFiles.isEmpty())
        return;
    // Encoded from the state as the unit leaves it: every file of it describes the same history.
    QList<std::pair<File, HistoryWriter::Encode>> unit;
    for (File file : std::as_const(m_unitFiles))
        unit.append({file, encoder(file)});
    const QList<File> files = std::exchange(m_unitFiles, {});
    const QList<quint64> changes = m_writer->queue(unit);
    for (qsizetype i = 0; i < files.size(); ++i)
        m_queued[files[i]] = changes[i];
}

void HistoryStore::saveEntries()
{
    save(File::entries);
}

void HistoryStore::saveDailyWords()
{
    save(File::dailyWords);
}

void HistoryStore::saveAppWords()
{
    save(File::appWords);
}

void HistoryStore::saveFirstEntry()
{
    save(File::firstEntry);
}

void HistoryStore::fileWritten(File file, quint64 change, bool ok)
{
    if (!ok) {
        m_unsaved = true;
        emit saveFailed(m_writer->file(file).fileName());
    }
    m_failed[file] = !ok;
    const bool failing = std::find(m_failed.cbegin(), m_failed.cend(), true) != m_failed.cend();
    if (failing != m_saveFailing) {
        m_saveFailing = failing;
        emit saveFailingChanged(failing);
    }
    // Copied: a wipe's `done` may start the next one.
    const QList<std::shared_ptr<Wipe>> wipes = m_wipes;
    for (const std::shared_ptr<Wipe> &wipe : wipes) {
        if (wipe->change[file] == 0 || wipe->finished[file] || change < wipe->change[file])
            continue;
        wipe->finished[file] = true;
        if (!ok) {
            wipe->written = false;
            restore(*wipe, file);
        }
        bool all = true;
        for (int part = 0; part < HistoryWriter::fileCount; ++part)
            all = all && (wipe->change[part] == 0 || wipe->finished[part]);
        if (!all)
            continue;
        m_wipes.removeOne(wipe);
        if (wipe->done)
            wipe->done(wipe->written);
    }
}

// A part whose file still holds the old contents shows them again, so nothing reappears
// unexpectedly at the next start; one changed since the wipe keeps its newer state.
void HistoryStore::restore(Wipe &wipe, File file)
{
    if (m_generation[file] != wipe.generation[file])
        return;
    const auto put = [this](auto &member, const auto &value, auto changed) {
        member = value;
        emit(this->*changed)(member);
    };
    switch (file) {
    case File::entries:
        put(m_entries, wipe.before.entries, &HistoryStore::entriesChanged);
        break;
    case File::dailyWords:
        put(m_dailyWords, wipe.before.dailyWords, &HistoryStore::dailyWordsChanged);
        break;
    case File::appWords:
        put(m_appWords, wipe.before.appWords, &HistoryStore::appWordsChanged);
        break;
    case File::firstEntry:
        put(m_firstEntry, wipe.before.firstEntry, &HistoryStore::firstEntryChanged);
        break;
    }
    ++m_generation[file];
    wipe.generation[file] = m_generation[file];
}

QUuid HistoryStore::add(const QString &app, const QString &text, qint64 words, const QDateTime &timestamp)
{
    ensureLoaded();
    const Unit unit(*this);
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
    return entry.id;
}

void HistoryStore::retract(const QUuid &id)
{
    ensureLoaded();
    const auto it
        = std::find_if(m_entries.cbegin(), m_entries.cend(), [&id](const HistoryEntry &e) { return e.id == id; });
    if (it == m_entries.cend())
        return;
    const HistoryEntry entry = *it;
    const Unit unit(*this);
    QList<HistoryEntry> entries = m_entries;
    entries.removeAt(it - m_entries.cbegin());
    setEntries(entries);

    const auto takeBack = [&entry](WordCounts counts, const QString &key) {
        const qint64 left = counts.value(key) - entry.words;
        if (left > 0)
            counts[key] = left;
        else
            counts.remove(key);
        return counts;
    };
    setDailyWords(takeBack(m_dailyWords, dayKey(entry.timestamp)));
    setAppWords(takeBack(m_appWords, entry.app));
    if (m_firstEntry && m_firstEntry->id == id)
        setFirstEntry(std::nullopt);
}


void HistoryStore::clear(bool keepFirst, std::function<void(bool)> done)
{
    ensureLoaded();
    auto wipe = std::make_shared<Wipe>();
    wipe->before = {m_entries, m_dailyWords, m_appWords, m_firstEntry};
    wipe->done = std::move(done);
    QList<File> emptied;
    const auto empty = [&](File file, auto &value, auto announce) {
        const bool changed = value != std::remove_reference_t<decltype(value)>{};
        value = {};
        ++m_generation[file];
        if (changed)
            announce();
        save(file);
        emptied.append(file);
        wipe->generation[file] = m_generation[file];
    };
    {
        // The emptied files go to disk as one unit: a kill part-way through cannot leave word
        // totals beside an empty history.
        const Unit unit(*this);
        empty(File::entries, m_entries, [this] { emit entriesChanged(m_entries); });
        empty(File::dailyWords, m_dailyWords, [this] { emit dailyWordsChanged(m_dailyWords); });
        empty(File::appWords, m_appWords, [this] { emit appWordsChanged(m_appWords); });
        if (!keepFirst)
            empty(File::firstEntry, m_firstEntry, [this] { emit firstEntryChanged(m_firstEntry); });
    }
    for (File file : std::as_const(emptied))
        wipe->change[file] = m_queued[file];
    m_wipes.append(wipe);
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
