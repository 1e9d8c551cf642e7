#pragma once

#include "whisper/decoding_options.h"

#include <QString>

// How one transcription decodes: the engine's own record, whose defaults are the values every
// transcription of this program uses. Another engine honours what it supports.
using DecodingOptions = WhisperDecodingOptions;

// The options of a dictation or meeting transcription: "auto" passes no language, any other
// code is passed unchanged.
inline DecodingOptions decodingOptionsForLanguage(const QString &language)
{
    DecodingOptions options;
    if (language != QLatin1String("auto"))
        options.language = language.toStdString();
    return options;
}
