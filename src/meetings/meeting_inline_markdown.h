#pragma once

#include <QString>
#include <QUrl>

// The inline Markdown of one block of meeting notes (strong and plain emphasis, code spans and
// links) as the rich text a label shows. Everything else of the text is escaped, so HTML written
// in the notes shows as the characters it is and never becomes markup. Only http and https
// links become links; any other link shows its text alone.
namespace MeetingInlineMarkdown {

QString toRichText(const QString &markdown);

// Whether a link of the notes may be opened: http and https with a host, nothing else.
bool isOpenableLink(const QUrl &url);

} // namespace MeetingInlineMarkdown
