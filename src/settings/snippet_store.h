#pragma once

#include "settings/data_folder.h"
#include "settings/snippet.h"
#include "settings/store_file.h"

#include <QObject>

#include <optional>

// Voice snippets, persisted as "snippets.json" in insertion order. Main thread only. Every
// assignment of `snippets` is written through.
class SnippetStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Snippet> snippets READ snippets WRITE setSnippets NOTIFY snippetsChanged)

public:
    explicit SnippetStore(const QString &folder = DataFolder::storageDirectory(), QObject *parent = nullptr);

    QList<Snippet> snippets() const { return m_snippets; }
    // Publishes (signals only on change), then saves, also when the list is unchanged.
    void setSnippets(const QList<Snippet> &snippets);

    void save();

    // Stores the trigger lower-cased and trimmed; an existing trigger gets the new expansion in
    // place. A trigger that is empty after that changes nothing.
    void add(const QString &trigger, const QString &expansion);
    // Removes every snippet with that id; saves even when none matched.
    void remove(const QUuid &id);

    // The expansion for a transcript that is a trigger, or starts with one followed by
    // anything but a letter or a number (the longest such trigger wins). Triggers are
    // recognised at the start of the transcript only.
    std::optional<QString> match(const QString &text) const;

    // Lower case, then spaces and tabs removed from both ends.
    static QString normalized(const QString &text);

signals:
    void snippetsChanged(const QList<Snippet> &snippets);

private:
    StoreFile m_file;
    QList<Snippet> m_snippets;
};
