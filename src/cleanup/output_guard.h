#pragma once

#include <QString>

// Decides whether a provider's answer may replace the raw transcript: a fixed set of textual
// tests against answering, translating, dropping negations, numbers or names, and echoing
// the request wrapper.
bool isAcceptableRewrite(const QString &output, const QString &transcript);

// Whether a rewritten question keeps to the words of the transcript.
bool preservesRequestContent(const QString &output, const QString &transcript);
