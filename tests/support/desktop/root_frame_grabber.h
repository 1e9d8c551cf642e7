#pragma once

#include <QImage>
#include <QRect>

#include <atomic>
#include <functional>
#include <thread>

// Grabs a part of the X root window, what the screen shows, over and over on a thread and an X
// connection of its own, so that the program drawing it keeps running meanwhile. Each frame is
// handed to `look` on the grabbing thread with its time on the steady clock in milliseconds
// (compare with nowMs()); `look` must be thread-safe.
class RootFrameGrabber {
public:
    using Look = std::function<void(qint64 ms, const QImage &frame)>;

    RootFrameGrabber(const QRect &area, int intervalMs, Look look);
    ~RootFrameGrabber();

    // False when the X server could not be reached.
    bool start();
    void stop();
    int frameCount() const { return m_frames; }
    // The longest time between two frames so far.
    qint64 longestGapMs() const { return m_longestGap; }

    static qint64 nowMs();

private:
    void run(void *display);

    QRect m_area;
    int m_intervalMs;
    Look m_look;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_frames = 0;
    std::atomic<qint64> m_longestGap = 0;
};
