// What a long meeting recording costs the main thread, chunk by chunk.
//
//   vantelo-meeting-recording-bench [--minutes N] [--window]
//
// Records N minutes (28 unless told) of a meeting with its live transcript through the program's
// parts (the meeting operations over a transcriber on a scripted speech engine that hears a
// sentence in every chunk), with the 200-meeting library of the other meetings bench (some 9 MB
// of "meetings.json") beside it; with --window the meetings window is open on the recording, as
// the user watching it would have it. Each chunk is five seconds of audio fed to the recorder,
// its line coming in and the library written as it is after every line. The figures are the main
// thread's CPU time per chunk (CLOCK_THREAD_CPUTIME_ID; waiting for the worker threads costs none)
// and the whole process's, as the median of each minute's twelve chunks, for the first minute and
// every fourth after it: a cost that stays flat keeps a long recording as cheap as a short one.
#include "meetings/meeting_library_fixture.h"
#include "meetings/meeting_library_writer.h"
#include "meetings/meeting_operations.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_services.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meetings_view.h"
#include "support/meetings_harness.h"
#include "support/task_probe.h"
#include "support/ui/fixed_appearance.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double processCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Sleeps in the event loop (no CPU) until `done` holds, looking again whenever `sender` signals
// and every 20 ms.
template <typename Sender, typename Signal>
bool waitIdle(const Sender *sender, Signal signal, const std::function<bool()> &done)
{
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(sender, signal, &loop, check);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(20);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(60000);
    if (!done())
        loop.exec();
    return done();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int minutes = 28;
    bool window = false;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--minutes") && i + 1 < arguments.size())
            minutes = std::max(1, arguments[++i].toInt());
        else if (arguments[i] == QLatin1String("--window"))
            window = true;
    }

    MeetingsHarness h;
    MeetingStore &store = h.store();
    const QList<MeetingRecord> library = MeetingLibraryFixture::meetings();
    TaskProbe<void>::result(store.saveLibrary(library));
    h.speech->setDefaultText(QStringLiteral("So the plan for the next release is to finish the import work and then "
                                            "look at the export of notes together with the design team."));
    FixedAppearance appearance;
    std::unique_ptr<MeetingsView> view;
    if (window) {
        view = std::make_unique<MeetingsView>(h.operations(), store, &appearance, MeetingsViewServices::live());
        view->resize(1000, 720);
        view->show();
    }
    TaskProbe<void>::result(h->startMeeting());
    if (!store.isRecording()) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }
    if (view)
        view->state().selection().selectMeeting(*store.activeMeetingID());
    const QUuid id = *store.activeMeetingID();
    MeetingLibraryWriter &writer = store.libraryWriter();
    const auto lines = [&] {
        const auto record = store.meeting(id);
        return record && !record->transcript.isEmpty() ? int(record->transcript.count(QLatin1Char('\n'))) + 1 : 0;
    };

    std::vector<double> mainMs, processMs;
    const int chunks = minutes * 12;
    for (int chunk = 1; chunk <= chunks; ++chunk) {
        const double mainBefore = threadCpuMs();
        const double processBefore = processCpuMs();
        const int writesBefore = writer.writeCount();
        h.speak(5);
        // The line, then its write as the writer's delay would start it (without waiting it out).
        if (!waitIdle(&store, &MeetingStore::meetingsChanged, [&] { return lines() >= chunk; })) {
            std::fprintf(stderr, "chunk %d was not transcribed\n", chunk);
            return 1;
        }
        bool flushed = false;
        [](MeetingStore *store, bool *flushed) -> QCoro::Task<> {
            auto flushing = store->flushLibrary();
            co_await flushing;
            *flushed = true;
        }(&store, &flushed);
        waitIdle(&store, &MeetingStore::meetingsChanged, [&] { return flushed && writer.writeCount() > writesBefore; });
        mainMs.push_back(threadCpuMs() - mainBefore);
        processMs.push_back(processCpuMs() - processBefore);
    }

    std::printf(
        "vantelo-meeting-recording-bench: %d minutes recorded live, %d meetings beside it, window %s, platform %s\n",
        minutes, int(library.size()), window ? "open" : "closed", qPrintable(QGuiApplication::platformName()));
    std::printf("CPU per 5-second chunk (median of the minute's chunks), line kept and library written:\n");
    std::printf("  %-10s %14s %16s\n", "minute", "main thread ms", "whole process ms");
    for (int minute = 1; minute <= minutes; minute = minute == 1 ? 4 : minute + 4) {
        const auto from = std::size_t((minute - 1) * 12);
        const std::vector<double> mainMinute(mainMs.begin() + long(from), mainMs.begin() + long(from + 12));
        const std::vector<double> processMinute(processMs.begin() + long(from), processMs.begin() + long(from + 12));
        std::printf("  %-10d %14.2f %16.2f\n", minute, median(mainMinute), median(processMinute));
    }
    std::fflush(stdout);
    // The recording ends as at quit: the library and the meetings go with the harness.
    view.reset();
    return 0;
}
