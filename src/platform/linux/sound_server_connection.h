#pragma once

#include "platform/sound_server_status.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>

struct pa_context;
struct pa_threaded_mainloop;
struct pa_time_event;

// The process's connection to the sound server (PulseAudio, or PipeWire through pipewire-pulse),
// through the server's own client library on a thread of its own (the library's main loop).
// A server that goes away is asked again and again, soon at first and then every few seconds,
// and a recording that starts meanwhile asks at once: whenever the server is back, the next
// recording works. Its sources and its default source are followed through the server's own
// change events. No process is ever started: the library is told not to spawn a server either.
//
// Recordings use the library directly, with the main loop locked (see lock()); the published
// state (running, sources, default) may be read on any thread; runningChanged and
// sourcesChanged come on the main thread.
class SoundServerConnection final : public SoundServerStatus {
    Q_OBJECT

public:
    struct Source {
        QByteArray name;
        QString description;
    };

    // The one connection of this process. It connects on the first start() or ready context.
    static SoundServerConnection &shared();

    ~SoundServerConnection() override;
    SoundServerConnection(const SoundServerConnection &) = delete;
    SoundServerConnection &operator=(const SoundServerConnection &) = delete;

    // Connects in the background, ahead of the first recording; does nothing the second time.
    void start();

    bool isRunning() const override { return m_running; }
    // The server's default source as last learned; empty while no server answers.
    QByteArray defaultSource() const;
    // Its sources that are microphones (not the monitors of outputs), as last learned.
    QList<Source> microphones() const;
    // Waits at most `limit` for a server and its list of sources, asking it at once when none
    // answered so far; the microphones then. Any thread but the main loop's; loop unlocked.
    QList<Source> microphonesNow(std::chrono::milliseconds limit);
    // The same with the loop locked: a list that has no microphone is asked for once more, as
    // one may have been plugged in a moment ago.
    QList<Source> currentMicrophones(std::chrono::milliseconds limit);

    // Locks the main loop: a context, its streams and their callbacks are used only while it is
    // held (callbacks run with it held).
    pa_threaded_mainloop *mainloop() const { return m_mainloop; }
    void lock();
    void unlock();
    // With the loop locked, from another thread: the connected context, asking the server at once
    // when it is away; waits at most `limit`. Null when no server answered.
    pa_context *readyContext(std::chrono::milliseconds limit);
    // With the loop locked, from another thread: waits until `done` holds or `limit` passes;
    // callbacks that change what `done` reads wake it through wake().
    template <typename Done>
    bool waitUntil(Done done, std::chrono::milliseconds limit)
    {
        if (done())
            return true;
        Timer timer(*this, limit);
        while (!done() && !timer.expired)
            waitOnce();
        return done();
    }
    // Wakes the waiters; from a callback.
    void wake();

signals:
    void sourcesChanged();

private:
    SoundServerConnection();

    // Wakes waiters once `limit` has passed.
    struct Timer {
        Timer(SoundServerConnection &connection, std::chrono::milliseconds limit);
        ~Timer();
        SoundServerConnection &connection;
        pa_time_event *event = nullptr;
        bool expired = false;
    };

    enum class State { idle, connecting, ready, away };

    void connectNow();
    void contextStateChanged();
    void lost();
    void retryLater();
    void learnServer();
    void learnSources();
    void setRunning(bool running);
    void publish(const QByteArray *defaultSource, const QList<Source> *sources);
    void waitOnce();

    pa_threaded_mainloop *m_mainloop = nullptr;
    bool m_started = false; // loop locked
    pa_context *m_context = nullptr; // loop locked
    State m_state = State::idle; // loop locked
    pa_time_event *m_retry = nullptr; // loop locked
    std::chrono::milliseconds m_retryDelay; // loop locked
    quint64 m_sourceLists = 0; // loop locked: source lists learned from the current context
    bool m_listing = false; // loop locked: a list of sources is being received
    bool m_listAgain = false; // loop locked: the sources changed while it was
    QList<Source> m_found; // loop locked: the list being received

    mutable std::mutex m_mutex; // guards what follows
    QByteArray m_defaultSource;
    QList<Source> m_microphones;
    // Until the first answer a server is assumed to be there, so nothing says otherwise at start.
    std::atomic<bool> m_running = true;
};
