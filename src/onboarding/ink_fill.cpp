/*
 * Decides what the try-it line shows. inkDisplayWords splits both texts at white space, compares
 * them word by word and returns either the suggestion or the speaker's own words, with the number
 * in ink. The key labels come from the platform's naming functions.
 */
#include "onboarding/ink_fill.h"

#include "platform/push_to_talk_key_naming.h"

namespace {

QStringList wordsOf(const QString &text)
{
    QStringList words;
    QString current;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!current.isEmpty())
                words << std::exchange(current, QString());
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        words << current;
    return words;
}

// Strips the ends only: "Typing." becomes "typing", while "don't" keeps its apostrophe.
QString bare(const QString &word)
{
    qsizetype begin = 0;
    qsizetype end = word.size();
    while (begin < end && word.at(begin).isPunct())
        ++begin;
    while (end > begin && word.at(end - 1).isPunct())
        --end;
    return word.mid(begin, end - begin).toLower();
}

} // namespace

QString suggestedSentence()
{
    return QStringLiteral("This is much faster than typing.");
}

bool inkWordsMatch(const QString &a, const QString &b)
{
    return bare(a) == bare(b);
}

InkFillWords inkDisplayWords(const QString &suggestion, const QString &spoken, int revealedWords)
{
    const QStringList said = wordsOf(spoken);
    const QStringList suggested = wordsOf(suggestion);
    if (said.isEmpty())
        return {suggested, 0};
    InkFillWords result;
    result.inkCount = std::clamp<int>(revealedWords, 0, int(said.size()));
    // Speech longer than the suggestion cannot follow it, and this test also keeps suggested.at(i)
    // in range. "this is" keeps the whole suggestion, with at most two words in ink.
    bool follows = suggested.size() >= said.size();
    for (qsizetype i = 0; follows && i < said.size(); ++i)
        follows = inkWordsMatch(said.at(i), suggested.at(i));
    result.words = follows ? suggested : said;
    return result;
}

QString tryItKeyName(Hotkey key)
{
    return pushToTalkKeyName(key);
}

QString tryItKeyGlyph(Hotkey key)
{
    return pushToTalkKeySymbol(key);
}
