#pragma once

#include "platform/hotkey.h"

#include <QString>
#include <QStringList>

// The try-it line: which words to show and how many of them are already in ink.
struct InkFillWords {
    QStringList words;
    int inkCount = 0;
};

// The sentence the try-it step suggests reading out.
QString suggestedSentence();

// Two words are the same when they match lower-cased, without punctuation at either end.
bool inkWordsMatch(const QString &a, const QString &b);

// While nothing was said the suggestion shows in grey. Spoken words that follow the
// suggestion turn its words to ink; anything else replaces it.
InkFillWords inkDisplayWords(const QString &suggestion, const QString &spoken, int revealedWords);

// The push-to-talk key as the instruction names it ("Right Ctrl") and as the short hint shows
// it ("Ctrl").
QString tryItKeyName(Hotkey key);
QString tryItKeyGlyph(Hotkey key);
