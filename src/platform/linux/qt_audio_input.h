#pragma once

#include "platform/threaded_audio_input.h"

#include <QAudioDevice>
#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>

// The default microphone through Qt Multimedia, recorded on the audio thread at the device's
// own rate. The default is the sound server's default source where it can be learned
// (PulseAudio or PipeWire's pulse server), else Qt's.
//
// A start runs no process and does not wait for the sound server: the server's default source
// is looked up in the background (ahead of the first take and after every stop), Qt's device
// list is read ahead of the first start, and the device opens on the audio thread.
class QtAudioInput final : public ThreadedAudioInput {
public:
    QtAudioInput();
    ~QtAudioInput() override;

    void stop() override;

    // The device a recording would use now, by the server's default source as last learned in
    // the background; null when there is none. Starts no process.
    static QAudioDevice defaultDevice();
    // The server's default source as last learned; empty while no server answers.
    static QByteArray serverDefaultId();

    // The device among `inputs` that `serverDefault` names, else the one Qt marks as default,
    // else the first.
    static QAudioDevice chooseDevice(const QList<QAudioDevice> &inputs, const QByteArray &serverDefault);

private:
    static void refreshServerDefault();
    static void connectToTheSoundServerHere();
    static void followDeviceChanges();

    std::unique_ptr<QObject> m_startupContext; // ends the held start-up work with this input
};
