#pragma once

// Installs this desktop's services (keyboard, microphone, clipboard, focus probes, permissions,
// application activations) as the live PlatformServices. Call once, on the main thread, after
// the QGuiApplication exists and before the controller is built.
void installLinuxPlatformServices();
