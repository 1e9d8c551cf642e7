#pragma once

// Installs this desktop's services (keyboard, microphone, clipboard, focus probes, permissions,
// application activations) as the live PlatformServices. Call once, on the main thread, after
// the QGuiApplication exists and before the controller is built.
void installLinuxPlatformServices();

// Lets go of the services that talk on D-Bus (the clipboard with the remote-control portal's
// session behind its paste, the wake-up watch, the permission probe) while the application still
// runs. A D-Bus receiver that is destroyed tells the bus's own thread, and waits for it; that
// thread ends with the application, so such an object left for the program's static end would
// wait for ever. Call after everything that uses the services has gone.
void releaseLinuxPlatformServices();
