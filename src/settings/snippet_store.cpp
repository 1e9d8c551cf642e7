/*
 * Keeps the list of voice snippets in memory, mirrors it to its file and finds the snippet a
 * transcript calls for. The constructor fills the list from the file. Edits work on a copy and
 * pass through setSnippets(), which publishes the list and then writes it. Matching lower-cases
 * and trims the transcript, looks for a trigger equal to all of it, and then tries triggers as its
 * beginning, longest first.
 */
#include "settings/snippet_store.h"

#include "core/text.h"

#include <QJsonArray>

#include <algorithm>

SnippetStore::SnippetStore(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_file(folder, QStringLiteral("snippets.json"), StoreFile::Damage::told)
{
    m_file.read([this](const QJsonValue &json) {
        // Returning false tells the store file that the contents are unusable.
        if (!json.isArray())
            return false;
        QList<Snippet> loaded;
        for (const QJsonValue &element : json.toArray()) {
            std::optional<Snippet> snippet = Snippet::fromJson(element);
            if (!snippet)
                return false; // one bad element makes the whole file unusable
            loaded.append(std::move(*snippet));
        }
        // The list is replaced only once every element has been read, so a bad file leaves it
        // empty.
        m_snippets = std::move(loaded);
        return true;
    });
}

void SnippetStore::setSnippets(const QList<Snippet> &snippets)
{
    // The comparison includes the ids, so equal texts under new ids count as a change.
    const bool changed = snippets != m_snippets;
    // Set before the signal, so that a slot calling snippets() gets the new list.
    m_snippets = snippets;
    if (changed)
        emit snippetsChanged(m_snippets);
    save();
}

void SnippetStore::save()
{
    QJsonArray array;
    for (const Snippet &snippet : m_snippets)
        array.append(snippet.toJson());
    m_file.write(array);
}

QString SnippetStore::normalized(const QString &text)
{
    return Text::trimmed(text.toLower());
}

void SnippetStore::add(const QString &trigger, const QString &expansion)
{
    const QString normal = normalized(trigger);
    if (normal.isEmpty())
        return;
    QList<Snippet> snippets = m_snippets;
    const auto existing = std::find_if(snippets.begin(), snippets.end(),
                                       [&](const Snippet &s) { return Text::equalNFC(s.trigger, normal); });
    if (existing != snippets.end())
        existing->expansion = expansion;
    else
        snippets.append(Snippet{QUuid::createUuid(), normal, expansion});
    setSnippets(snippets);
}

void SnippetStore::remove(const QUuid &id)
{
    QList<Snippet> snippets = m_snippets;
    snippets.removeIf([&id](const Snippet &snippet) { return snippet.id == id; });
    setSnippets(snippets);
}

std::optional<QString> SnippetStore::match(const QString &text) const
{
    if (m_snippets.isEmpty())
        return std::nullopt;
    const QString normal = normalized(text);

    // An empty trigger (only possible in a hand-edited file) would match any transcript that
    // starts with punctuation; it never matches.
    for (const Snippet &snippet : m_snippets) {
        if (!snippet.trigger.isEmpty() && Text::equalNFC(snippet.trigger, normal))
            return snippet.expansion;
    }

    struct Candidate {
        // Points into m_snippets, which stays unchanged for the length of this call.
        const Snippet *snippet;
        qsizetype length; // in user-perceived characters
    };
    QList<Candidate> candidates;
    candidates.reserve(m_snippets.size());
    for (const Snippet &snippet : m_snippets) {
        if (!snippet.trigger.isEmpty())
            candidates.append({&snippet, Text::graphemeCount(snippet.trigger)});
    }
    // The sort is stable, so triggers of equal length keep their insertion order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.length > b.length; });

    // With "sig" and "sig block", the text "sig block, please" tries the nine characters of "sig
    // block" first; a comma follows, so its expansion wins.
    for (const Candidate &candidate : candidates) {
        const QString head = Text::graphemePrefix(normal, candidate.length);
        if (!Text::equalNFC(head, candidate.snippet->trigger))
            continue;
        // Cuts by the length of the head, not of the trigger: the two can be equal under NFC and
        // still differ in UTF-16 units, as with a composed and a decomposed "é".
        const QStringView rest = QStringView(normal).mid(head.size());
        if (rest.isEmpty())
            return candidate.snippet->expansion;
        // "sig." and "sig, please" are the trigger; "signature" and "sig2" are other words.
        const char32_t next = rest.size() > 1 && rest[0].isHighSurrogate() && rest[1].isLowSurrogate()
            ? QChar::surrogateToUcs4(rest[0], rest[1])
            : rest[0].unicode();
        // A letter or number here rules out this trigger only; a shorter one may still fit.
        if (!QChar::isLetterOrNumber(next))
            return candidate.snippet->expansion;
    }
    return std::nullopt;
}
