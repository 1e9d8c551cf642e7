/*
 * Holds one PulseAudio context on the library's threaded main loop and turns its callbacks into
 * published state. connectNow() creates the context and contextStateChanged() follows it: a ready
 * context subscribes to changes and asks for the default source and the source list, while a
 * failed one goes through lost() to a retry timer that calls connectNow() again. Two locks are
 * involved: the main loop's guards the connection and its requests, and m_mutex guards the
 * published copies. Where both are held, the loop's is taken first.
 */
#include "platform/linux/sound_server_connection.h"

#include <QCoreApplication>

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace {

// A server that went away is asked again after this long, then less often up to the longest
// delay while it stays away: a connection attempt to a missing server costs next to nothing,
// and the menu should say soon that it is back. A recording asks at once anyway.
constexpr std::chrono::milliseconds kFirstRetry(250);
// Doubling from 250 ms gives waits of 250, 500, 1000, 2000 and then 4000 ms for as long as
// attempts fail.
constexpr std::chrono::milliseconds kLongestRetry(4000);

} // namespace

SoundServerConnection &SoundServerConnection::shared()
{
    // Never destroyed: its thread may still run callbacks while the process ends.
    static SoundServerConnection *connection = [] {
        auto *made = new SoundServerConnection;
        // The first call may come from any thread, and queued signals are delivered on the thread
        // the object belongs to, so it is handed to the application's.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *connection;
}

SoundServerConnection::SoundServerConnection()
    : m_mainloop(pa_threaded_mainloop_new())
    , m_retryDelay(kFirstRetry)
{
    pa_threaded_mainloop_set_name(m_mainloop, "vantelo-sound");
    pa_threaded_mainloop_start(m_mainloop);
}

SoundServerConnection::~SoundServerConnection()
{
    // Stopping joins the loop's thread, so the loop must not be locked here; afterwards no
    // callback can run and the context is taken down without the lock.
    pa_threaded_mainloop_stop(m_mainloop);
    if (m_context) {
        // Cleared first because disconnecting changes the context's state, which would call back
        // into lost() and set up a retry.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    pa_threaded_mainloop_free(m_mainloop);
}

void SoundServerConnection::lock()
{
    pa_threaded_mainloop_lock(m_mainloop);
}

void SoundServerConnection::unlock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

void SoundServerConnection::wake()
{
    pa_threaded_mainloop_signal(m_mainloop, 0);
}

void SoundServerConnection::waitOnce()
{
    // Gives up the lock while sleeping and holds it again on return. Any wake() ends the sleep,
    // whoever it was meant for, so waitUntil() tests its condition again.
    pa_threaded_mainloop_wait(m_mainloop);
}

SoundServerConnection::Timer::Timer(SoundServerConnection &owner, std::chrono::milliseconds limit)
    : connection(owner)
{
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(connection.m_mainloop);
    timeval at{};
    pa_gettimeofday(&at);
    // A negative limit counts as zero; converted to the unsigned pa_usec_t it would become an
    // enormous wait.
    pa_timeval_add(&at, pa_usec_t(std::max<qint64>(limit.count(), 0)) * PA_USEC_PER_MSEC);
    event = api->time_new(
        api, &at,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *data) {
            auto *timer = static_cast<Timer *>(data);
            // Written with the loop locked, as the waiter reads it, so a plain bool is enough.
            timer->expired = true;
            timer->connection.wake();
        },
        this);
}

SoundServerConnection::Timer::~Timer()
{
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(connection.m_mainloop);
    // The lock is still held here, so the event cannot fire into a Timer that has left the stack.
    api->time_free(event);
}

void SoundServerConnection::start()
{
    lock();
    // readyContext() sets the flag too, so a start() after a first recording leaves that
    // connection alone.
    if (!m_started) {
        m_started = true;
        connectNow();
    }
    unlock();
}

// Runs with the loop locked, either from the retry timer or on the thread of a caller that cannot
// wait for it.
void SoundServerConnection::connectNow()
{
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_mainloop);
    // Covers the timer that has just fired as well as one still pending, which would otherwise
    // tear down the new context later.
    if (m_retry) {
        api->time_free(m_retry);
        m_retry = nullptr;
    }
    if (m_context) {
        // The context of a server that went away: it cannot connect again, a new one does.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    // From here on a failure is a loss like any other, and is asked again later.
    m_state = State::connecting;
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Vantelo");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "app.vantelo");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "app.vantelo");
    m_context = pa_context_new_with_proplist(api, "Vantelo", properties);
    pa_proplist_free(properties);
    if (!m_context) {
        lost();
        return;
    }
    // Set before connecting, so a failure inside the connect call is noticed too. That callback
    // may already have run lost(), hence the test for away below.
    pa_context_set_state_callback(
        m_context, [](pa_context *, void *self) { static_cast<SoundServerConnection *>(self)->contextStateChanged(); },
        this);
    // Never a server of our own: the user's session runs one, or none runs.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && m_state != State::away)
        lost();
}

void SoundServerConnection::contextStateChanged()
{
    switch (pa_context_get_state(m_context)) {
    case PA_CONTEXT_READY: {
        m_state = State::ready;
        // Reset on success alone, so failed attempts keep lengthening the delay.
        m_retryDelay = kFirstRetry;
        // Makes currentMicrophones() wait for a list from this context.
        m_sourceLists = 0;
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context *, pa_subscription_event_type_t event, uint32_t, void *data) {
                auto *self = static_cast<SoundServerConnection *>(data);
                const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                const unsigned type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
                    self->learnServer();
                } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type != PA_SUBSCRIPTION_EVENT_CHANGE) {
                    // A source came or went (a headset plugged in, a device removed); a source's own
                    // changes (every recording wakes it up) leave the list and the default as they are.
                    self->learnSources();
                    // The default may move along with a source that came or went.
                    self->learnServer();
                }
            },
            this);
        // Subscribed before the first questions, so a change in between arrives as an event.
        // Dropping the operation's reference does not cancel the request.
        if (pa_operation *subscribing = pa_context_subscribe(
                m_context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
                nullptr))
            pa_operation_unref(subscribing);
        learnServer();
        learnSources();
        setRunning(true);
        wake();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        lost();
        break;
    default:
        break;
    }
}

void SoundServerConnection::lost()
{
    // One loss can be reported twice, by the state callback and by connectNow(); a second pass
    // would double the delay again.
    if (m_state == State::away)
        return;
    m_state = State::away;
    // Left set, it would make learnSources() on the next context wait for a listing that never
    // ends. The dead context itself stays until connectNow(), as this may be running inside its
    // callback.
    m_listing = false;
    m_listAgain = false;
    m_found.clear();
    m_sourceLists = 0;
    // Empty values rather than null pointers: publish() takes null as "unchanged".
    const QByteArray none;
    const QList<Source> nothing;
    publish(&none, &nothing);
    setRunning(false);
    wake();
    retryLater();
}

void SoundServerConnection::retryLater()
{
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_mainloop);
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, pa_usec_t(m_retryDelay.count()) * PA_USEC_PER_MSEC);
    m_retryDelay = std::min(m_retryDelay * 2, kLongestRetry);
    if (m_retry)
        api->time_free(m_retry);
    m_retry = api->time_new(
        api, &at,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *data) {
            static_cast<SoundServerConnection *>(data)->connectNow();
        },
        this);
}

pa_context *SoundServerConnection::readyContext(std::chrono::milliseconds limit)
{
    m_started = true;
    if (m_state == State::ready)
        return m_context;
    // Both idle and away connect at once; an attempt under way is just waited for. If the limit
    // passes first, the result is null but the attempt goes on.
    if (m_state != State::connecting)
        connectNow();
    waitUntil([this] { return m_state == State::ready || m_state == State::away; }, limit);
    return m_state == State::ready ? m_context : nullptr;
}

void SoundServerConnection::learnServer()
{
    pa_operation *asking = pa_context_get_server_info(
        m_context,
        [](pa_context *context, const pa_server_info *info, void *data) {
            auto *self = static_cast<SoundServerConnection *>(data);
            // An answer belonging to a replaced or lost context must not overwrite what is
            // published now.
            if (context != self->m_context || self->m_state != State::ready)
                return;
            const QByteArray source
                = info && info->default_source_name ? QByteArray(info->default_source_name) : QByteArray();
            self->publish(&source, nullptr);
        },
        this);
    if (asking)
        pa_operation_unref(asking);
}

void SoundServerConnection::learnSources()
{
    // One listing at a time: a change during one asks once more after it.
    if (m_listing) {
        m_listAgain = true;
        return;
    }
    m_listing = true;
    m_found.clear();
    pa_operation *listing = pa_context_get_source_info_list(
        m_context,
        [](pa_context *context, const pa_source_info *info, int last, void *data) {
            auto *self = static_cast<SoundServerConnection *>(data);
            if (context != self->m_context || !self->m_listing)
                return;
            // Called once per source with last at 0, then a final time with a positive value at
            // the end of the list or a negative one on failure.
            if (!last && info) {
                // The monitor of an output plays back what the speakers play: no microphone.
                if (info->monitor_of_sink == PA_INVALID_INDEX && info->name)
                    self->m_found.append({QByteArray(info->name),
                                          QString::fromUtf8(info->description ? info->description : info->name)});
                return;
            }
            self->m_listing = false;
            // A failed listing keeps the published microphones and is not counted, so a waiter
            // goes on waiting for a complete one.
            if (last > 0) {
                self->publish(nullptr, &self->m_found);
                ++self->m_sourceLists;
            }
            self->m_found.clear();
            self->wake();
            // The flag is taken back before asking, and m_listing is already false, so a new
            // listing really starts. Three changes during one listing lead to a single further
            // one.
            if (std::exchange(self->m_listAgain, false))
                self->learnSources();
        },
        this);
    // Without an operation no callback will come to clear m_listing, so it is cleared here.
    if (listing)
        pa_operation_unref(listing);
    else
        m_listing = false;
}

QList<SoundServerConnection::Source> SoundServerConnection::currentMicrophones(std::chrono::milliseconds limit)
{
    if (!readyContext(limit))
        return {};
    // With 2 lists so far, the wait ends at the third. At 0 nothing is asked, because becoming
    // ready has already requested the first list.
    const quint64 before = m_sourceLists;
    // Before the first list of this connection there is nothing to go by; and a list that has no
    // microphone may be a moment old (one plugged in just now): either way, ask.
    if (before == 0 || microphones().isEmpty()) {
        if (before > 0)
            learnSources();
        waitUntil([this, before] { return m_sourceLists > before || m_state != State::ready; }, limit);
    }
    return microphones();
}

QList<SoundServerConnection::Source> SoundServerConnection::microphonesNow(std::chrono::milliseconds limit)
{
    lock();
    const QList<Source> found = currentMicrophones(limit);
    unlock();
    return found;
}

void SoundServerConnection::publish(const QByteArray *defaultSource, const QList<Source> *sources)
{
    bool changed = false;
    {
        std::lock_guard guard(m_mutex);
        if (defaultSource && *defaultSource != m_defaultSource) {
            m_defaultSource = *defaultSource;
            changed = true;
        }
        if (sources) {
            // Compares length and order as well, so a new listing with the same microphones in the
            // same order signals nothing.
            const bool same = std::equal(
                sources->cbegin(), sources->cend(), m_microphones.cbegin(), m_microphones.cend(),
                [](const Source &a, const Source &b) { return a.name == b.name && a.description == b.description; });
            if (!same) {
                m_microphones = *sources;
                changed = true;
            }
        }
    }
    // Posted after m_mutex is released; a listener reads the state current at delivery, which may
    // be newer than this change.
    if (changed)
        QMetaObject::invokeMethod(
            this, [this] { emit sourcesChanged(); }, Qt::QueuedConnection);
}

void SoundServerConnection::setRunning(bool running)
{
    // Signals transitions only: as m_running begins true, a first successful connection is silent,
    // and so are repeated failures after the first.
    if (m_running.exchange(running) != running)
        QMetaObject::invokeMethod(
            this, [this] { emit runningChanged(); }, Qt::QueuedConnection);
}

QByteArray SoundServerConnection::defaultSource() const
{
    std::lock_guard guard(m_mutex);
    return m_defaultSource;
}

QList<SoundServerConnection::Source> SoundServerConnection::microphones() const
{
    // The copy is made under the mutex, so callers need no loop lock and keep their list when
    // publish() replaces this one.
    std::lock_guard guard(m_mutex);
    return m_microphones;
}
