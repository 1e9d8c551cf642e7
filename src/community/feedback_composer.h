#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class HistoryStore;

// What kind of feedback: the picker's segments, in order.
enum class FeedbackCategory { bug, idea, praise, other };

namespace Feedback {

// "Something's broken", "Feature idea", "Just saying thanks", "Something else".
QString rawValue(FeedbackCategory category);
std::optional<FeedbackCategory> fromRawValue(const QString &raw);
// "Bug", "Idea", "Thanks", "Other".
QString shortLabel(FeedbackCategory category);
QList<FeedbackCategory> allCategories();

// The team's feedback mailbox.
QString contactAddress();

// Send is possible once the message holds more than white space.
bool canSend(const QString &message);

} // namespace Feedback

// Aggregate usage numbers for the feedback mail; never any dictated text.
struct UsageSnapshot {
    QString appVersion; // "v" + version
    QString usingSince; // "MMMM yyyy" of the first use, or "unknown"
    qint64 totalWords = 0;
    QString timeBack; // "59m", "2h 30m"
    int streakDays = 0;
    QList<qint64> lastWeekMinutes;
    qint64 totalTakes = 0;

    // From the history and the settings' first-use date.
    static UsageSnapshot make(const HistoryStore &history, const std::optional<QDateTime> &firstUse);
    // "2h 30m" for 150 minutes, "59m" below an hour; from words at 40 a minute.
    static QString formatTimeBack(qint64 words);
    static QString formatUsingSince(const std::optional<QDateTime> &firstUse);
    // The mail body: the message, the "—" separator, an optional "Reply to: " line, the snapshot.
    QString text(const QString &message, const QString &replyAddress) const;
};

namespace Feedback {
// The mailto: link that opens a prefilled message; message and contact are trimmed here.
QUrl mailtoURL(FeedbackCategory category, const QString &message, const QString &contact,
               const UsageSnapshot &snapshot);
} // namespace Feedback
