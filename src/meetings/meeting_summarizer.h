#pragma once

#include "core/async/cancellation_token.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Extractive meeting notes: every note is a sentence of the transcript, sorted into the five
// sections by a language model when one answers, and by fixed rules otherwise. All members are
// pure functions; only summarize awaits (the responder).
class MeetingSummarizer {
public:
    MeetingSummarizer() = delete;

    // One note.
    struct Item {
        QString section;
        QString text;
        QString evidence;
        bool operator==(const Item &other) const = default;
    };

    // A responder's answer: {"items": [{"section", "text", "evidence"}, …]}.
    struct Response {
        QList<Item> items;
    };

    struct Summary {
        QString notes; // Markdown; empty when nothing was found
        std::optional<QString> title;
    };

    // Answer text for one window (JSON of a Response, optionally fenced); may throw.
    using Responder = std::function<QCoro::Task<QString>(QString window)>;
    // Windows finished so far, and all windows.
    using Progress = std::function<void(int completed, int total)>;

    static constexpr int windowLimit = 3000;
    static constexpr int chunkOverlap = 12;
    static constexpr int maximumItems = 8;

    // "Overview", "Key points", "Decisions", "Action items", "Open questions".
    static const QStringList &sections();
    // The instructions and prompt a language model gets for one window.
    static QString sessionInstructions();
    static QString prompt(const QString &window);

    // Notes windows and evidence.
    static QStringList windows(const QString &transcript);
    static QString stripTimestamps(const QString &text);
    static QStringList splitSentences(const QString &text);
    static bool isMeaningfulSentence(const QString &sentence);
    static QString leadSentence(const QString &window);
    static int keywordScore(const QSet<QString> &words, const QHash<QString, int> &counts);
    static QString normalizedForComparison(const QString &text);

    // The pipeline. Without a responder, respondOnDevice answers (no model exists here, so
    // every window gets rule notes). Throws CancelledError when `token` is cancelled, and any
    // error a supplied responder throws.
    static QCoro::Task<Summary> summarize(QString transcript, Responder responder = {}, Progress progress = {},
                                          CancellationToken token = {});
    static QCoro::Task<QString> respondOnDevice(QString window, CancellationToken token = {});
    static QList<Item> parseResponse(const QString &answer, const QString &window);
    static std::optional<Item> verifiedItem(const Item &item, const QSet<QString> &sentences);

    // Rule notes, Markdown and title.
    static QString classify(const QString &sentence);
    static QList<Item> ruleNotes(const QString &window);
    static std::optional<QString> sectionMarkdown(const QString &section, const QList<Item> &items);
    static QStringList renderNotes(const QStringList &order, const QList<Item> &items);
    static std::optional<QString> suggestedTitle(const QString &notes);
};
