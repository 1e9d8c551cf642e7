/*
 * Turns each error case into one fixed English sentence. The constructor hands that sentence, as
 * UTF-8, to std::runtime_error and keeps the case, so message() builds the text again from the
 * case instead of converting what() back. Two of the sentences take the standard engine's name
 * from standardEngineName().
 */
#include "speech/sibilo_error.h"

SibiloError::SibiloError(Case value)
    : std::runtime_error(messageFor(value).toStdString())
    , m_case(value)
{
}

QString SibiloError::message() const
{
    return messageFor(m_case);
}

QString SibiloError::standardEngineName()
{
    return QStringLiteral("Whisper");
}

QString SibiloError::messageFor(Case value)
{
    switch (value) {
    case Case::unsupportedLanguage:
        return QStringLiteral("Sibilo supports English, French, German, Spanish, Italian, Dutch, and Polish only. "
                              "Select another language or use %1.")
            .arg(standardEngineName());
    case Case::unsupportedArchitecture:
        return QStringLiteral("This experimental Sibilo executable supports Apple Silicon Macs only. "
                              "Use %1 on this computer.")
            .arg(standardEngineName());
    case Case::notDownloaded:
        return QStringLiteral("Sibilo is not downloaded. Select it and download it explicitly in Settings.");
    case Case::integrity:
        return QStringLiteral("Sibilo download failed SHA-256 verification.");
    case Case::sandboxUnavailable:
        return QStringLiteral("Sibilo needs macOS sandbox-exec; no unsandboxed fallback is allowed.");
    case Case::failed:
        return QStringLiteral("Sibilo did not return a valid committed transcript.");
    case Case::timedOut:
        return QStringLiteral("Sibilo timed out.");
    case Case::cancelled:
        return QStringLiteral("Sibilo was cancelled.");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new case.
    return {};
}
