/*
 * Captures a rectangle of the X root window in a loop on a separate thread and passes each image
 * to a callback. start() opens the display and hands it to run(), which closes it when the loop
 * ends. stop() raises an atomic flag and joins the thread; only after that join can medianGapMs()
 * read the gaps, because the loop appends to them without a lock.
 */
#include "support/desktop/root_frame_grabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>

RootFrameGrabber::RootFrameGrabber(const QRect &area, int intervalMs, Look look)
    : m_area(area)
    , m_intervalMs(intervalMs)
    , m_look(std::move(look))
{
}

RootFrameGrabber::~RootFrameGrabber()
{
    // The thread must be joined before the members go: destroying a joinable std::thread
    // terminates the program.
    stop();
}

qint64 RootFrameGrabber::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool RootFrameGrabber::start()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    m_stop = false;
    m_thread = std::thread([this, display] { run(display); });
    return true;
}

void RootFrameGrabber::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

qint64 RootFrameGrabber::medianGapMs() const
{
    if (m_thread.joinable() || m_gaps.empty())
        return 0;
    // nth_element reorders its input, hence the copy. For an even count it gives the upper middle:
    // 40, 10, 30, 20 yields 30.
    std::vector<qint64> gaps = m_gaps;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
}

void RootFrameGrabber::run(void *handle)
{
    auto *display = static_cast<Display *>(handle);
    const Window root = DefaultRootWindow(display);
    qint64 last = -1;
    while (!m_stop) {
        const qint64 started = nowMs();
        XImage *shot = XGetImage(display, root, m_area.x(), m_area.y(), unsigned(m_area.width()),
                                 unsigned(m_area.height()), AllPlanes, ZPixmap);
        const qint64 at = nowMs();
        if (shot) {
            // What the image shows, the server took between the request and the answer; the
            // request's time errs towards "earlier", which is the safe side for "gone by then".
            QImage frame(m_area.size(), QImage::Format_RGB32);
            for (int y = 0; y < m_area.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
                for (int x = 0; x < m_area.width(); ++x)
                    line[x] = QRgb(XGetPixel(shot, x, y)) | 0xff000000u;
            }
            XDestroyImage(shot);
            // The first frame has no predecessor, so n frames give n - 1 gaps.
            if (last >= 0)
                m_gaps.push_back(at - last);
            last = at;
            ++m_frames;
            m_look(started, frame);
        }
        // The callback's time counts too: with an interval of 50 and 20 spent, the thread sleeps
        // 30.
        const qint64 spent = nowMs() - started;
        if (spent < m_intervalMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_intervalMs - spent));
    }
    XCloseDisplay(display);
}
