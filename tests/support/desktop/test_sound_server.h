#pragma once

#include <QByteArray>

// The desktop session's own sound server ($VANTELO_TEST_SOUND_SERVER, made by
// scripts/desktop-session), stopped and started again as a real sound server goes away and comes
// back (a restart, a Bluetooth profile switch, a crash). Never anyone else's server.
//
// It is PulseAudio, unless the run asks for PipeWire (VANTELO_TEST_SOUND_SERVER_KIND=pipewire):
// then useTheRunsServer() puts PipeWire with pipewire-pulse and wireplumber in its place, and
// useTheSessionsServer() gives the session its PulseAudio back.
namespace TestSoundServer {

// Whether this session lets tests stop and start its server.
bool available();
// Whether this run is on PipeWire.
bool isPipeWire();
// Starts the server this run asks for in place of the session's; false when it did not start.
bool useTheRunsServer();
// Puts the session's own PulseAudio back.
bool useTheSessionsServer();
// Ends the server and waits until it is gone; false when it would not go.
bool stop();
// Starts it again with its virtual microphone as the default source.
bool start();
// Why the last stop or start failed: the step and what the script said (for QVERIFY2).
QByteArray lastFailure();
// Waits until a microphone of this program opens on the server; false on time-out.
bool waitUntilRecordable(int timeoutMs = 30000);

} // namespace TestSoundServer
