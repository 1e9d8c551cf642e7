#pragma once

#include <string>
#include <string_view>

// The client side of a push-to-talk step sent to the running Vantelo over its per-user socket.
// A compositor runs it on every key press and release, so it uses nothing but the C library:
// no Qt, no display connection, no D-Bus, and it links nothing a GUI program loads.

// The socket the running instance listens on, in the user's private runtime folder
// (runtime_folder.h); empty when there is none, and then no instance can be listening.
std::string dictationStepSocketPath();

// Writes one line to the running instance; false when none answers.
bool sendToRunningInstance(std::string_view line);

// The line for "press", "release" or "toggle" (any case); empty for anything else.
std::string dictationStepLine(std::string_view word);

// `<command> press|release|toggle` (the word at argv[wordIndex], the last argument): the exit
// status, with a message on standard error when the word is wrong (2) or nobody answers (1).
int runDictationStep(int argc, char *argv[], int wordIndex, const char *command);
