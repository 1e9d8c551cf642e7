#pragma once

// The desktop session's own PulseAudio server ($VANTELO_TEST_SOUND_SERVER, made by
// scripts/desktop-session), stopped and started again as a real sound server goes away and comes
// back (a restart, a Bluetooth profile switch, a crash). Never anyone else's server.
namespace TestSoundServer {

// Whether this session lets tests stop and start its server.
bool available();
// Ends the server and waits until it is gone; false when it would not go.
bool stop();
// Starts it again with its virtual microphone as the default source.
bool start();
// Waits until a microphone of this program opens on the server (Qt's sound-server connection
// comes back a few seconds after the server does); false on time-out.
bool waitUntilRecordable(int timeoutMs = 30000);

} // namespace TestSoundServer
