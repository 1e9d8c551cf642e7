/*
 * Decides whether a model's output may replace what was dictated. isAcceptableRewrite() runs a
 * chain of checks and refuses at the first that fails: size first, then language, negations,
 * assistant phrases, questions, and finally numbers, protected tokens and names. Text that comes
 * back unchanged is accepted after the size checks, so the later ones judge only real changes. The
 * word lists are constants and the helpers keep no state, so the result depends only on the two
 * texts.
 */
#include "cleanup/output_guard.h"

#include "cleanup/natural_language.h"
#include "core/text.h"

#include <QChar>
#include <QSet>
#include <QStringList>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

namespace {

using namespace Qt::StringLiterals;

// Searched for in lower-cased text, so entries must be lower case. They match inside words too:
// "nothing" counts as containing "not".
const std::array<QStringView, 10> negationMarkers{
    u"not", u"never", u"without", u"don't", u"do not", u"maybe", u"might", u"unsure", u"uncertain", u"i think",
};

const std::array<QStringView, 10> assistantOpeners{
    u"sure",     u"certainly", u"here is", u"here's",         u"the answer",
    u"as an ai", u"i cannot",  u"i can't", u"i\u2019m sorry", u"i'm sorry",
};

// The trailing space makes these match whole words: "is " fits "is it late" but not "island".
const std::array<QStringView, 9> questionStarts{
    u"what ", u"why ", u"how ", u"where ", u"when ", u"can you ", u"could you ", u"is ", u"are ",
};

const std::array<QStringView, 5> requestStarts{
    u"please ", u"explain ", u"describe ", u"investigate ", u"tell ",
};

// Only spelled-out numbers; digits are compared as protected tokens. Turning "two" into "2"
// therefore changes both lists and is refused.
const QSet<QString> numberWords{
    u"zero"_s,    u"one"_s,       u"two"_s,      u"three"_s,    u"four"_s,   u"five"_s,     u"six"_s,      u"seven"_s,
    u"eight"_s,   u"nine"_s,      u"ten"_s,      u"eleven"_s,   u"twelve"_s, u"thirteen"_s, u"fourteen"_s, u"fifteen"_s,
    u"sixteen"_s, u"seventeen"_s, u"eighteen"_s, u"nineteen"_s, u"twenty"_s, u"hundred"_s,  u"thousand"_s,
};

// Words a rewritten question may contain although the speaker did not say them.
const QSet<QString> allowedRequestWords{
    u"a"_s,    u"an"_s,  u"the"_s,   u"what"_s,  u"how"_s, u"much"_s,   u"do"_s,      u"does"_s,
    u"is"_s,   u"are"_s, u"can"_s,   u"could"_s, u"you"_s, u"please"_s, u"explain"_s, u"describe"_s,
    u"tell"_s, u"me"_s,  u"about"_s, u"of"_s,    u"for"_s, u"to"_s,     u"in"_s,      u"on"_s,
    u"at"_s,   u"and"_s, u"this"_s,  u"that"_s,  u"it"_s,  u"its"_s,    u"s"_s,
};

// The first word of each group stands for the whole group.
const std::array<QStringList, 4> synonymGroups{
    QStringList{u"annual"_s, u"annually"_s, u"yearly"_s},
    QStringList{u"cost"_s, u"costs"_s, u"fee"_s, u"fees"_s},
    QStringList{u"check"_s, u"review"_s, u"investigate"_s},
    QStringList{u"why"_s, u"cause"_s, u"reason"_s},
};

// Matches web addresses, numbers with inner separators and text in backticks: "at 10:30, not 9"
// gives "10:30" and "9". The address comes first, so digits inside one are not listed again.
constexpr auto protectedTokenPattern = u"https?://[^\\s]+|\\b\\d+(?:[.,:]\\d+)*\\b|`[^`]+`";
// Needs at least two letters, so a lone "I" is not taken for a name.
constexpr auto capitalisedWordPattern = u"\\b[\\p{Lu}][\\p{L}\\p{M}]+\\b";

QStringList numberWordsOf(const QString &text)
{
    QStringList result;
    for (const QString &word : Text::comparableWords(text)) {
        if (numberWords.contains(word))
            result.append(word);
    }
    return result;
}

QString canonicalWord(const QString &word)
{
    // "fees" becomes "cost", so words of one group compare as equal; a word in no group stands for
    // itself.
    for (const QStringList &group : synonymGroups) {
        if (group.contains(word))
            return group.first();
    }
    return word;
}

// Start offsets and texts of all matches of an ICU pattern over the whole text.
struct Match {
    qsizetype start;
    QString text;
};

QList<Match> regexMatches(const char16_t *pattern, const QString &text)
{
    QList<Match> matches;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString patternText(pattern);
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(patternText, 0, status));
    if (U_FAILURE(status) || !compiled)
        return matches;
    // Borrows the buffer of `text` without copying, and the matcher in turn refers to this string,
    // so both must outlive the search.
    const icu::UnicodeString subject(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    if (U_FAILURE(status) || !matcher)
        return matches;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            break;
        matches.append(Match{start, text.mid(start, end - start)});
    }
    return matches;
}

QStringList protectedTokens(const QString &text)
{
    QStringList tokens;
    for (const Match &match : regexMatches(protectedTokenPattern, text))
        tokens.append(match.text);
    return tokens;
}

QStringList capitalisedWords(const QString &text)
{
    QStringList words;
    for (const Match &match : regexMatches(capitalisedWordPattern, text)) {
        const QString before = text.left(match.start).trimmed();
        // A capital at the start of the text or after a sentence mark comes from its position and
        // says nothing about the word. "Hello Anna. Then Bob" gives "anna" and "bob".
        if (before.isEmpty() || before.endsWith(u'.') || before.endsWith(u'?') || before.endsWith(u'!'))
            continue;
        // Lower-cased, so "NASA" and "Nasa" count as the same word.
        words.append(match.text.toLower());
    }
    return words;
}

template <std::size_t N>
bool startsWithAny(const QString &text, const std::array<QStringView, N> &starts)
{
    for (const QStringView start : starts) {
        if (text.startsWith(start))
            return true;
    }
    return false;
}

QString unifyApostrophes(QString text)
{
    return text.replace(QChar(0x2019), QLatin1Char('\''));
}

// A dictation that itself begins with words such as "here's" or "sure" may keep them: only an
// opener the speaker did not say marks an assistant's voice.
bool speaksAsAssistant(const QString &o, const QString &t)
{
    // With the apostrophes unified, a dictated "here’s" also excuses a "here's" in the output.
    const QString spoken = unifyApostrophes(t.trimmed());
    for (const QStringView opener : assistantOpeners) {
        if (o.startsWith(opener) && !spoken.startsWith(unifyApostrophes(opener.toString())))
            return true;
    }
    return false;
}

QString trimmedOfPunctuationAndSpace(const QString &text)
{
    // Works on whole code points, so a character stored as a surrogate pair is tested as one.
    const QList<uint> codePoints = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = codePoints.size();
    const auto strip = [](uint c) { return QChar::isSpace(c) || Text::isPunctuation(c); };
    while (first < last && strip(codePoints[first]))
        ++first;
    while (last > first && strip(codePoints[last - 1]))
        --last;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()) + first, last - first);
}

} // namespace

bool preservesRequestContent(const QString &output, const QString &transcript)
{
    // More sentences than were dictated suggest that something was added, such as an answer.
    if (NaturalLanguage::sentenceCount(output) > NaturalLanguage::sentenceCount(transcript))
        return false;
    QSet<QString> transcriptWords;
    for (const QString &word : Text::comparableWords(transcript))
        transcriptWords.insert(canonicalWord(word));
    // The output may drop words but not bring in new ones, apart from synonyms and the allowed
    // list. "yearly fee" may become "annual cost", since both reduce to "annual" and "cost".
    for (const QString &word : Text::comparableWords(output)) {
        const QString canonical = canonicalWord(word);
        if (!transcriptWords.contains(canonical) && !allowedRequestWords.contains(canonical))
            return false;
    }
    return true;
}

bool isAcceptableRewrite(const QString &output, const QString &transcript)
{
    const QString O = output.trimmed();
    const QString o = O.toLower();
    const QString &T = transcript;
    const QString t = T.toLower();

    if (O.isEmpty())
        return false;

    // Twice the dictation's size, but at least 256 bytes: 40 bytes dictated allow 256, and 200
    // allow 400.
    const qsizetype transcriptBytes = T.toUtf8().size();
    const qsizetype outputBytes = O.toUtf8().size();
    const qsizetype byteLimit = 2 * transcriptBytes >= 256 ? 2 * transcriptBytes : 256;
    if (outputBytes > byteLimit)
        return false;

    // The output must keep a third of the characters, rounded down: 30 need 10, and 8 need 2.
    // Dictations of one or two characters are exempt.
    const qsizetype transcriptChars = Text::graphemeCount(T);
    if (transcriptChars > 2 && Text::graphemeCount(O) < transcriptChars / 3)
        return false;

    // Has to precede the content checks, some of which look at the output alone and could refuse
    // the speaker's own words.
    if (T.trimmed() == O)
        return true;

    // The inverted question and exclamation marks, as used in Spanish, must survive if they were
    // dictated.
    for (const QChar mark : {QChar(0x00BF), QChar(0x00A1)}) {
        if (T.contains(mark) && !O.contains(mark))
            return false;
    }

    // Short texts are skipped, and an undetected language on either side refuses nothing; only two
    // reliable, differing results do.
    if (transcriptChars > 14) {
        if (const auto spoken = NaturalLanguage::dominantLanguage(T)) {
            const auto written = NaturalLanguage::dominantLanguage(O);
            if (written && *written != *spoken)
                return false;
        }
    }

    // Works one way only: a dictated marker must appear in the output, but the output may contain
    // further ones.
    for (const QStringView marker : negationMarkers) {
        if (t.contains(marker) && !o.contains(marker))
            return false;
    }

    // Only the names in quotation marks are refused, as they would appear as JSON keys; the plain
    // word "dictation" passes.
    if (o.contains(u"\"dictation\"") || o.contains(u"\"referencedata\""))
        return false;

    if (speaksAsAssistant(o, t))
        return false;

    const bool isQuestion = T.contains(u'?') || startsWithAny(t, questionStarts);
    if (isQuestion) {
        // A question may turn into a request: "Can you explain the plan?" may become "Explain the
        // plan."
        if (!O.contains(u'?') && !startsWithAny(o, requestStarts))
            return false;
        if (!preservesRequestContent(O, T))
            return false;
    }

    // When the dictation's only question mark is at its end, nothing but punctuation and space may
    // follow the first one in the output. "Is it late? Yes." is refused for a dictated "Is it
    // late?".
    if (T.trimmed().endsWith(u'?') && T.count(u'?') == 1) {
        const qsizetype mark = O.indexOf(u'?');
        if (mark >= 0 && !trimmedOfPunctuationAndSpace(O.mid(mark + 1)).isEmpty())
            return false;
    }

    // Order and repeats count here and in the two checks below: "one or two" does not match "two
    // or one".
    if (numberWordsOf(T) != numberWordsOf(O))
        return false;

    // Compared character by character, so "10:30" rewritten as "10.30" is refused.
    if (protectedTokens(T) != protectedTokens(O))
        return false;

    if (capitalisedWords(T) != capitalisedWords(O))
        return false;

    return true;
}
