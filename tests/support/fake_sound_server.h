#pragma once

#include "platform/sound_server_status.h"

// A sound server that answers or not as the test says.
class FakeSoundServer final : public SoundServerStatus {
    Q_OBJECT

public:
    bool isRunning() const override { return m_running; }
    void setRunning(bool running)
    {
        if (m_running == running)
            return;
        m_running = running;
        emit runningChanged();
    }

private:
    bool m_running = true;
};
