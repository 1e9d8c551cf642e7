#pragma once

#include "settings/data_folder.h"
#include "settings/history_entry.h"
#include "settings/store_file.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>

#include <optional>

class Clock;

// What the user dictated and how much: the latest 500 dictations, running word totals per
// local day and per application, and the very first dictation. Main thread only. Each of the
// four published properties is written through to its own file on every assignment.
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

    // `clock` gives "now" for the day-based statistics and must outlive the store.
    explicit HistoryStore(const QString &folder = DataFolder::storageDirectory(), const Clock *clock = nullptr,
                          QObject *parent = nullptr);

    QList<HistoryEntry> entries() const { return m_entries; }
    WordCounts dailyWords() const { return m_dailyWords; }
    WordCounts appWords() const { return m_appWords; }
    std::optional<HistoryEntry> firstEntry() const { return m_firstEntry; }

    // Each publishes (signals only on change), then writes its file.
    void setEntries(const QList<HistoryEntry> &entries);
    void setDailyWords(const WordCounts &dailyWords);
    void setAppWords(const WordCounts &appWords);
    void setFirstEntry(const std::optional<HistoryEntry> &firstEntry);

    void saveEntries();
    void saveDailyWords();
    void saveAppWords();
    void saveFirstEntry();
    void saveThrough(void (HistoryStore::*write)());
    bool filesWritable() const;
    void writeEntries();
    void writeDailyWords();
    void writeAppWords();
    void writeFirstEntry();

    // Records one dictation (arguments taken as given); the day counted is that of `timestamp`.
    void add(const QString &app, const QString &text, qint64 words, const QDateTime &timestamp);
    // Empties the history and its statistics; the first dictation survives when `keepFirst`.
    void clear(bool keepFirst);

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

private:
    void load();
    QDateTime now() const;

    const Clock *m_clock;
    StoreFile m_entriesFile;
    StoreFile m_dailyWordsFile;
    StoreFile m_appWordsFile;
    StoreFile m_firstEntryFile;
    bool m_unsaved = false; // a change is held in memory while a file could not be replaced
    QList<HistoryEntry> m_entries;
    WordCounts m_dailyWords;
    WordCounts m_appWords;
    std::optional<HistoryEntry> m_firstEntry;
};

Q_DECLARE_METATYPE(HistoryStore::AppShare)
