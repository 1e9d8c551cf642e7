#pragma once

#include <QObject>

#include <functional>

// Holds back start-up work that the first take does not need (the speech model's warm-up,
// indexing the installed applications, asking the sound server for its default source) until
// the program has shown itself, so that the tray icon and the push-to-talk key come first.
// Main thread only. Nothing holds the gate unless the program's entry does, so elsewhere
// (tests, tools) such work runs at once.
namespace StartupGate {

void hold();
// Runs the held work, in the order it came; later work runs at once.
void release();
bool isHeld();
// Runs `work` now when the gate is open, else when it opens, unless `context` is gone by then.
void whenOpen(QObject *context, std::function<void()> work);

} // namespace StartupGate
