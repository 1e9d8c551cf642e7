#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Whether a sound server answers. While none does no microphone can record, and that is a
// different thing to tell the user than a microphone that is missing: it usually comes back
// by itself (a restart, an update), and recording works again without any step of theirs.
// Lives on the main thread.
class SoundServerStatus : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // False while no sound server answers; it is asked again meanwhile.
    virtual bool isRunning() const = 0;

    // The sound server behind this desktop's microphone, once the program's start-up installed
    // it; none in logic tests unless they put one here (none: assume it answers).
    static std::shared_ptr<SoundServerStatus> &live()
    {
        static std::shared_ptr<SoundServerStatus> status;
        return status;
    }

    // What the menu's status line and a take's error say meanwhile.
    static QString notRunningText() { return QStringLiteral("Sound server not running"); }

signals:
    void runningChanged();
};
