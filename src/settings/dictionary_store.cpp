/*
 * Holds the personal dictionary in memory and mirrors it to its file. Changes are made on a copy
 * of the list and handed to setEntries(), which compares, publishes and saves. Lookups ignore case
 * and Unicode composition, so a word has one entry however it is typed into add() or addWords().
 */
#include "settings/dictionary_store.h"

#include "core/text.h"

#include <QJsonArray>

#include <algorithm>

DictionaryStore::DictionaryStore(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_file(folder, QStringLiteral("dictionary.json"), StoreFile::Damage::told)
{
    m_file.read([this](const QJsonValue &json) {
        if (!json.isArray())
            return false;
        QList<DictionaryEntry> loaded;
        for (const QJsonValue &element : json.toArray()) {
            std::optional<DictionaryEntry> entry = DictionaryEntry::fromJson(element);
            if (!entry)
                return false; // one bad element makes the whole file unusable
            loaded.append(std::move(*entry));
        }
        // Reached only when every element was good, so a rejected file leaves the list empty.
        // Assigned directly, so that loading neither signals nor saves.
        m_entries = std::move(loaded);
        return true;
    });
}

void DictionaryStore::setEntries(const QList<DictionaryEntry> &entries)
{
    const bool changed = entries != m_entries;
    // Replaced before the signal, so listeners that call entries() see the new list. The save
    // comes last and writes whatever list they leave behind.
    m_entries = entries;
    if (changed)
        emit entriesChanged(m_entries);
    save();
}

void DictionaryStore::save()
{
    QJsonArray array;
    for (const DictionaryEntry &entry : m_entries)
        array.append(entry.toJson());
    m_file.write(array);
}

// Returns the first match or -1. The word is not trimmed here; add() does that beforehand.
qsizetype DictionaryStore::indexOfWord(const QString &word) const
{
    const QString wanted = word.toLower();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (Text::equalNFC(m_entries[i].word.toLower(), wanted))
            return i;
    }
    return -1;
}

void DictionaryStore::add(const QString &word, const QStringList &aliases)
{
    const QString trimmed = Text::trimmed(word);
    if (trimmed.isEmpty())
        return;
    QList<DictionaryEntry> entries = m_entries;
    const qsizetype index = indexOfWord(trimmed);
    if (index < 0) {
        entries.append(DictionaryEntry{QUuid::createUuid(), trimmed, aliases});
    } else {
        // The existing entry keeps its id and spelling: adding "qt" to "Qt" changes only the
        // aliases. Old aliases come first and the sort is stable, so of two equal ones the old
        // form survives. For example, [b, a] plus [a, c] becomes [a, b, c].
        QStringList merged = entries[index].aliases + aliases;
        std::stable_sort(merged.begin(), merged.end(),
                         [](const QString &a, const QString &b) { return Text::compareNFC(a, b) < 0; });
        // Sorted, so canonically equal duplicates are neighbours.
        merged.erase(std::unique(merged.begin(), merged.end(),
                                 [](const QString &a, const QString &b) { return Text::equalNFC(a, b); }),
                     merged.end());
        entries[index].aliases = merged;
    }
    setEntries(entries);
}

void DictionaryStore::remove(const QUuid &id)
{
    QList<DictionaryEntry> entries = m_entries;
    entries.removeIf([&id](const DictionaryEntry &entry) { return entry.id == id; });
    setEntries(entries);
}

void DictionaryStore::addWords(const QStringList &words)
{
    for (const QString &word : words) {
        if (indexOfWord(word) >= 0)
            continue;
        QList<DictionaryEntry> entries = m_entries;
        entries.append(DictionaryEntry{QUuid::createUuid(), word, {}});
        // Assigned inside the loop so the next lookup sees this word: ["Qt", "qt"] adds only "Qt".
        // Each added word is saved separately.
        setEntries(entries);
    }
}

QString DictionaryStore::promptBlock() const
{
    if (m_entries.isEmpty())
        return {};
    QStringList lines;
    for (const DictionaryEntry &entry : m_entries) {
        QString line = QStringLiteral("  - \"") + entry.word + QLatin1Char('"');
        if (!entry.aliases.isEmpty())
            line += QStringLiteral(" (may be misheard as: ") + entry.aliases.join(QStringLiteral(", "))
                + QLatin1Char(')');
        lines.append(line);
    }
    // An entry "Qt" with the alias "cute" gives the line: - "Qt" (may be misheard as: cute),
    // indented by two spaces.
    return QStringLiteral("\n\nIMPORTANT \u2014 Personal dictionary. Always use these exact spellings:\n")
        + lines.join(QLatin1Char('\n'));
}
