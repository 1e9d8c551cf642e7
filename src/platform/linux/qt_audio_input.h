#pragma once

#include "platform/audio_input.h"

#include <QAudioDevice>
#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>

class QThread;
class QtAudioInputWorker;

// The default microphone through Qt Multimedia, recorded on a thread of its own (the audio
// thread) at the device's own rate. The default is the sound server's default source where it
// can be learned (PulseAudio or PipeWire's pulse server), else Qt's.
//
// A start runs no process and asks the sound server for nothing but the stream: the server's
// default source is looked up in the background (when made and after every stop) and Qt's
// device list is read ahead of the first start, so that a key press opens the microphone at once.
class QtAudioInput final : public AudioInput {
public:
    QtAudioInput();
    ~QtAudioInput() override;

    StartResult start(BufferHandler handler) override;
    void stop() override;

    // The device a recording would use now; null when there is none. Asks the sound server,
    // so it may take a while: not for the key path.
    static QAudioDevice defaultDevice();

    // The device among `inputs` that `serverDefault` names, else the one Qt marks as default,
    // else the first.
    static QAudioDevice chooseDevice(const QList<QAudioDevice> &inputs, const QByteArray &serverDefault);

private:
    struct ServerDefault;

    void refreshServerDefault();

    QThread *m_thread;
    QtAudioInputWorker *m_worker;
    std::shared_ptr<ServerDefault> m_serverDefault;
    std::unique_ptr<QObject> m_startupContext; // ends the held start-up work with this input
};
