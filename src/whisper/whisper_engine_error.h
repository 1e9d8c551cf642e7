#pragma once

#include <stdexcept>
#include <string>

// Every failure of the engine: a message fit to show, and what kind of failure it was.
class WhisperEngineError : public std::runtime_error {
public:
    enum class Kind {
        modelFile, // missing, unreadable, truncated or not a model file
        audio, // samples the engine cannot take
        options, // decoding options that do not fit the model (unknown language, ...)
        cancelled, // the caller's cancel flag was set
        internal, // out of memory or another failure inside the engine
    };

    WhisperEngineError(Kind kind, const std::string &message)
        : std::runtime_error(message)
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
