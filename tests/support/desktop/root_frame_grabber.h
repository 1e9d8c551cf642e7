#pragma once

#include <QImage>
#include <QRect>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// Grabs a part of the X root window, what the screen shows, over and over on a thread and an X
// connection of its own, so that the program drawing it keeps running meanwhile. Each frame is
// handed to `look` on the grabbing thread with the time it was asked for on the steady clock, in
// milliseconds (compare with nowMs()); `look` must be thread-safe.
class RootFrameGrabber {
public:
    using Look = std::function<void(qint64 ms, const QImage &frame)>;

    RootFrameGrabber(const QRect &area, int intervalMs, Look look);
    ~RootFrameGrabber();

    // False when the X server could not be reached.
    bool start();
    void stop();
    int frameCount() const { return m_frames; }
    // The median time between two frames (after stop()): the pace the grabs kept, which a busy
    // machine may interrupt now and then.
    qint64 medianGapMs() const;

    static qint64 nowMs();

private:
    void run(void *display);

    QRect m_area;
    int m_intervalMs;
    Look m_look;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_frames = 0;
    std::vector<qint64> m_gaps; // written by the grabbing thread only until stop()
};
