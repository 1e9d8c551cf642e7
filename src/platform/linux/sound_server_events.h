#pragma once

#include <QObject>

class QProcess;

// Tells when the sound server's sources or its default change (a headset plugged in, another
// input picked in the sound settings), through the server's own tool (`pactl subscribe`), which
// runs for as long as this object lives and is started again when the server comes back.
// Main thread.
class SoundServerEvents final : public QObject {
    Q_OBJECT

public:
    explicit SoundServerEvents(QObject *parent = nullptr);
    ~SoundServerEvents() override;

signals:
    void changed();

private:
    void listen();
    void readEvents();

    QProcess *m_process = nullptr;
    int m_retryMs = 0;
    // The server went away and has not answered since.
    bool m_away = false;
};
