#include "platform/linux/pulse_audio_input.h"

#include "core/startup_gate.h"
#include "platform/linux/pulse_record_stream.h"
#include "platform/linux/sound_server_connection.h"

PulseAudioInput::PulseAudioInput()
    : ThreadedAudioInput([] { return std::make_unique<PulseRecordStream>(SoundServerConnection::shared()); }, {},
                         "vantelo-audio")
    , m_startupContext(std::make_unique<QObject>())
{
    // Connecting to the sound server is done ahead of the first take, once the program has
    // shown itself; a take pressed before then connects itself.
    StartupGate::whenOpen(m_startupContext.get(), [] { SoundServerConnection::shared().start(); });
}

PulseAudioInput::~PulseAudioInput() = default;
