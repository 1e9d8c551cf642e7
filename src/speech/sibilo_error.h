#pragma once

#include <QString>

#include <stdexcept>

// The experimental engine's error. On this platform the engine cannot run, so most cases
// exist only to be shown; `unsupportedArchitecture` and `notDownloaded` are raised.
class SibiloError : public std::runtime_error {
public:
    enum class Case {
        unsupportedLanguage,
        unsupportedArchitecture,
        notDownloaded,
        integrity,
        sandboxUnavailable,
        failed,
        timedOut,
        cancelled,
    };

    explicit SibiloError(Case value);

    Case errorCase() const { return m_case; }
    // The user-facing text (what() gives the same text in UTF-8).
    QString message() const;

    static QString messageFor(Case value);
    // How the interface names the standard engine inside the messages above.
    static QString standardEngineName();

private:
    Case m_case;
};
