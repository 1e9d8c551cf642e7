#pragma once

#include <QObject>
#include <QString>

#include <optional>

// Plays one audio file through the default output, once. Made for one file; a new file takes a
// new player.
class AudioFilePlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the file for playing; the reason when it cannot be read as audio.
    virtual std::optional<QString> open(const QString &path) = 0;
    // Starts playing an opened file; false when the output refuses to start.
    virtual bool play() = 0;
    // Stops at once; no `finished` follows.
    virtual void stop() = 0;

signals:
    // The file played to its end.
    void finished();
    // Playing broke off; the reason.
    void failed(const QString &reason);
};
