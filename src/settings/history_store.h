#pragma once

#include "settings/data_folder.h"
#include "settings/history_entry.h"
#include "settings/history_writer.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class Clock;

// What the user dictated and how much: the latest 500 dictations, running word totals per
// local day and per application, and the very first dictation. The state lives on the main
// thread and is the truth the views and statistics read; each of the four published properties
// is written to its own file after every assignment, on the history writer's thread, so the
// main thread never waits for the disk. The files are read on that thread too: until they are,
// the store reads as empty, and the four change signals announce what was read.
class HistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<HistoryEntry> entries READ entries WRITE setEntries NOTIFY entriesChanged)
    Q_PROPERTY(WordCounts dailyWords READ dailyWords WRITE setDailyWords NOTIFY dailyWordsChanged)
    Q_PROPERTY(WordCounts appWords READ appWords WRITE setAppWords NOTIFY appWordsChanged)
    Q_PROPERTY(std::optional<HistoryEntry> firstEntry READ firstEntry WRITE setFirstEntry NOTIFY firstEntryChanged)

public:
    using WordCounts = QMap<QString, qint64>;

    static constexpr qsizetype maxEntries = 500;

    struct AppShare {
        QString app;
        qint64 words = 0;
        double share = 0; // of all application words, 0…1
        bool operator==(const AppShare &) const = default;
    };

    // `clock` gives "now" for the day-based statistics and must outlive the store. Starts reading
    // the files in the background.
    explicit HistoryStore(const QString &folder = DataFolder::storageDirectory(), const Clock *clock = nullptr,
                          QObject *parent = nullptr);
    // Writes every change still queued before it returns, and a history whose last write failed
    // once more.
    ~HistoryStore() override;

    // Whether the files have been read. A change made before then waits for the read, so it
    // lands on the stored history rather than replacing it.
    bool isLoaded() const { return m_loaded; }
    // Blocks until the files have been read and their contents published.
    void waitUntilLoaded();
    // Blocks until every queued write is on disk and its outcome delivered (for quitting and tests).
    void flush();
    // Calls `done` on this thread once every write queued so far is done and its outcome
    // delivered, without blocking.
    void whenWritten(std::function<void()> done);
    // A history file could not be written and has not been written since: the latest dictations
    // live only in memory.
    bool saveFailing() const { return m_saveFailing; }
    HistoryWriter &writer() { return *m_writer; }

    QList<HistoryEntry> entries() const { return m_entries; }
    WordCounts dailyWords() const { return m_dailyWords; }
    WordCounts appWords() const { return m_appWords; }
    std::optional<HistoryEntry> firstEntry() const { return m_firstEntry; }

    // Each publishes (signals only on change), then writes its file.
    void setEntries(const QList<HistoryEntry> &entries);
    void setDailyWords(const WordCounts &dailyWords);
    void setAppWords(const WordCounts &appWords);
    void setFirstEntry(const std::optional<HistoryEntry> &firstEntry);

    // Queue the property's file for writing.
    void saveEntries();
    void saveDailyWords();
    void saveAppWords();
    void saveFirstEntry();

    // Records one dictation (arguments taken as given); the day counted is that of `timestamp`.
    // Answers the new entry's id.
    QUuid add(const QString &app, const QString &text, qint64 words, const QDateTime &timestamp);
    // Takes back a dictation just recorded by `add` that did not reach the user after all: its
    // entry, its words in the day and application totals, and the first dictation when it was
    // that. Nothing when the entry is no longer kept.
    void retract(const QUuid &id);
    // Empties the history and its statistics at once; the first dictation survives when
    // `keepFirst`. The files are rewritten in the background; then `done` learns whether all of
    // them were. A part whose file could not be rewritten comes back, on screen as on disk, unless
    // it changed meanwhile (a dictation made right after the wipe is kept).
    void clear(bool keepFirst, std::function<void(bool written)> done = {});

    qint64 totalWords() const;
    // Consecutive days with words, ending today (0 when today has none yet).
    int streakDays() const;
    // The start of the earliest day with a count, in local time.
    std::optional<QDateTime> usingSince() const;
    // Largest first.
    QList<AppShare> appBreakdown() const;
    // Six days ago first, today last.
    QList<qint64> lastSevenDays() const;
    QList<qint64> lastWeekMinutes() const;

    // Minutes of typing saved at 40 words a minute, halves rounded away from zero.
    static qint64 minutesSaved(qint64 words);
    // "yyyy-MM-dd" of the moment in the local time zone.
    static QString dayKey(const QDateTime &moment);

signals:
    void entriesChanged(const QList<HistoryEntry> &entries);
    void dailyWordsChanged(const HistoryStore::WordCounts &dailyWords);
    void appWordsChanged(const HistoryStore::WordCounts &appWords);
    void firstEntryChanged(const std::optional<HistoryEntry> &firstEntry);
    // The stored history has been read and published.
    void loaded();
    // A history file could not be written; it keeps what it held before.
    void saveFailed(const QString &fileName);
    void saveFailingChanged(bool failing);

private:
    using File = HistoryWriter::File;
    struct Stored;
    struct Wipe;

    // Files saved while one is open are queued together when the outermost closes, so the
    // writer writes them as one unit.
    class Unit {
    public:
        explicit Unit(HistoryStore &store);
        ~Unit();
        Unit(const Unit &) = delete;
        Unit &operator=(const Unit &) = delete;

    private:
        HistoryStore &m_store;
    };

    void load();
    void publishLoaded(const Stored &stored);
    void queueUnit();
    void ensureLoaded();
    void save(File file);
    HistoryWriter::Encode encoder(File file) const;
    void fileWritten(File file, quint64 change, bool ok);
    void restore(Wipe &wipe, File file);
    static Stored readStored(HistoryWriter &writer);
    QDateTime now() const;

    const Clock *m_clock;
    std::unique_ptr<HistoryWriter> m_writer;
    bool m_loaded = false;
    bool m_unsaved = false; // a write failed: the next one rewrites all four files
    bool m_saveFailing = false;
    std::array<bool, HistoryWriter::fileCount> m_failed{}; // the file's latest write failed
    int m_unitDepth = 0;
    QList<File> m_unitFiles; // saved within the open unit, in order
    std::array<quint64, HistoryWriter::fileCount> m_queued{}; // the latest change queued per file
    std::array<quint64, HistoryWriter::fileCount> m_generation{}; // assignments per property
    QList<std::shared_ptr<Wipe>> m_wipes;
    QList<HistoryEntry> m_entries;
    WordCounts m_dailyWords;
    WordCounts m_appWords;
    std::optional<HistoryEntry> m_firstEntry;
};

Q_DECLARE_METATYPE(HistoryStore::AppShare)
