#pragma once

#include <chrono>
#include <functional>
#include <thread>

// How the program ends, whoever asks: the tray's Quit, or SIGTERM, SIGINT and SIGHUP (logout,
// shutdown, `kill`), which quit the event loop just as Quit does, so that the recorder stops
// and writes its length, drafts are kept and the writers flush. All of it, from the request
// on, takes at most `limit`: a session manager waits only so long, and a worker blocked in I/O
// (a read from a stalled mount) must not keep the program from ending. Work that can still end
// well within most of the limit, such as a take being transcribed, is let finish first. Past the
// limit the process ends at once with the exit code it was going to return.
//
// One per process, made on the main thread before the event loop runs. The signal handler only
// writes a byte to a pipe; a thread of its own reads it, asks the main thread to quit and
// watches the time, so that even a main thread that no longer turns cannot outlast the limit.
class OrderlyQuit {
public:
    explicit OrderlyQuit(std::chrono::milliseconds limit);
    ~OrderlyQuit();
    OrderlyQuit(const OrderlyQuit &) = delete;
    OrderlyQuit &operator=(const OrderlyQuit &) = delete;

    // Work under way that can still end well (a take being transcribed): given the time by which
    // it must be done, it turns the event loop until then at most.
    using FinishWork = std::function<void(std::chrono::steady_clock::time_point until)>;

    // Runs `loop` (the event loop, returning the exit code), then `finishWork` with most of the
    // limit (finishWorkShare of it; the rest is kept for what follows), then `tearDown` (the
    // program's objects go, flushing what they hold), then waits for the global thread pool's
    // workers, within what is left of the limit. Returns the exit code, or never returns when
    // the limit passed first.
    int run(const std::function<int()> &loop, const FinishWork &finishWork, const std::function<void()> &tearDown);
    int run(const std::function<int()> &loop, const std::function<void()> &tearDown) { return run(loop, {}, tearDown); }

    // Tenths of the limit that unfinished work may take.
    static constexpr int finishWorkShare = 7;

    // Starts the limit's clock, if nothing did yet (the event loop has returned).
    void begin();

    // The limit holds up to the process's very end, not only until this object goes: what is
    // destroyed after main() returns (objects of static lifetime, the desktop's services among
    // them) must not keep a quitting program alive either. For the program's entry only: once the
    // quit has begun, whatever outlives this object is ended at the limit.
    void coverProcessExit() { m_coverProcessExit = true; }

private:
    static void watch(int readFd, std::chrono::milliseconds limit);
    void send(char byte);
    std::chrono::milliseconds remaining() const;

    std::chrono::milliseconds m_limit;
    int m_readFd = -1;
    int m_writeFd = -1;
    std::thread m_watcher;
    bool m_coverProcessExit = false;
    std::chrono::steady_clock::time_point m_begun{}; // main thread only
};
