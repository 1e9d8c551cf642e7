#pragma once

#include "settings/data_folder.h"
#include "settings/dictionary_entry.h"
#include "settings/store_file.h"

#include <QObject>

// The personal dictionary, persisted as "dictionary.json" in insertion order. Main thread
// only. Every assignment of `entries` is written through; operations change the list only by
// assigning it, so each ends with exactly one save.
class DictionaryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<DictionaryEntry> entries READ entries WRITE setEntries NOTIFY entriesChanged)

public:
    explicit DictionaryStore(const QString &folder = DataFolder::storageDirectory(), QObject *parent = nullptr);

    QList<DictionaryEntry> entries() const { return m_entries; }
    // Publishes (signals only on change), then saves, also when the list is unchanged.
    void setEntries(const QList<DictionaryEntry> &entries);

    void save();

    // Adds the trimmed word, or merges the aliases into the entry that already spells it
    // (case-insensitively). An empty or blank word changes nothing.
    void add(const QString &word, const QStringList &aliases = {});
    // Removes every entry with that id; saves even when none matched.
    void remove(const QUuid &id);
    // Appends each word not yet present (case-insensitively), unchanged and without aliases.
    void addWords(const QStringList &words);

    // The dictionary block of the cleanup prompt; empty for an empty dictionary.
    QString promptBlock() const;

signals:
    void entriesChanged(const QList<DictionaryEntry> &entries);

private:
    qsizetype indexOfWord(const QString &word) const;

    StoreFile m_file;
    QList<DictionaryEntry> m_entries;
};
