#pragma once

#include <QString>

#include <stdexcept>

// A failure of the speech engine or of getting its model: what() is the text shown to the
// user. `network` marks failures of the transfer itself (no connection, server error),
// which say nothing about the files already on disk.
class SpeechEngineError : public std::runtime_error {
public:
    enum class Kind { load, transcription, network, verification, unknownModel, storage };

    SpeechEngineError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
};
