#pragma once

#include "platform/audio_input.h"

#include <any>
#include <functional>
#include <memory>

class QObject;
class QThread;

// What a ThreadedAudioInput records from. Made and used on the audio thread only; destroyed,
// closed, once that thread has ended.
class AudioThreadSource {
public:
    virtual ~AudioThreadSource() = default;

    // Opens what `choice` names and delivers buffers from then on, from the audio thread's event
    // loop or from a thread of the sound library's own. A failed open leaves nothing open. A
    // device that then stops on its own (the sound server went away) says so through `failed`,
    // once, on one of those threads, and delivers no more.
    virtual AudioInput::StartResult open(const std::any &choice, AudioInput::BufferHandler deliver,
                                         AudioInput::FailureHandler failed)
        = 0;
    // Delivers at once what has been captured and not delivered yet; nothing from a device that
    // has failed.
    virtual void drain() = 0;
    virtual void close() = 0;
};

// A microphone recorded on a thread of its own, the audio thread. Opening and closing a device
// asks the sound server and can take a while, so neither keeps the starting thread waiting:
// startOpening returns at once (a failure to open comes back a moment later) and a stop waits
// only for the audio thread to hand over what was already captured. Start, stop and
// destruction happen on one thread, the one that made the input.
class ThreadedAudioInput : public AudioInput {
public:
    using SourceFactory = std::function<std::unique_ptr<AudioThreadSource>()>;
    using Chooser = std::function<std::any()>;

    // `makeSource` runs once on the audio thread; `choose` runs on the starting thread before
    // every open and names what the open should use.
    ThreadedAudioInput(SourceFactory makeSource, Chooser choose, const char *threadName);
    ~ThreadedAudioInput() override;
    ThreadedAudioInput(const ThreadedAudioInput &) = delete;
    ThreadedAudioInput &operator=(const ThreadedAudioInput &) = delete;

    StartResult start(BufferHandler handler, FailureHandler failed = {}) override;
    std::optional<QString> startOpening(BufferHandler handler, FailureHandler failed) override;
    void stop() override;
    std::optional<QString> lastFailure() const override { return m_lastFailure; }

private:
    struct Take;

    std::shared_ptr<Take> beginTake(BufferHandler handler, FailureHandler failed);
    StartResult openOnAudioThread(const std::shared_ptr<Take> &take, const std::any &choice);
    void failOnAudioThread(const std::shared_ptr<Take> &take, const QString &error);
    void postFailure(const std::shared_ptr<Take> &take, const QString &error);
    void post(std::function<void()> work);
    void runAndWait(std::function<void()> work);

    Chooser m_choose;
    QThread *m_thread;
    QObject *m_audioContext; // lives on the audio thread: work for it is queued there
    std::unique_ptr<AudioThreadSource> m_source; // audio thread only, while it runs
    std::unique_ptr<QObject> m_ownerContext; // late failures come back through it
    std::shared_ptr<Take> m_take; // the running take; owner's thread only
    std::shared_ptr<Take> m_latest; // the last take begun, running or stopped; owner's thread only
    std::optional<QString> m_lastFailure; // owner's thread only
};
