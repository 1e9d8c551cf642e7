// Start-up on a data folder with very large files: how long the stores and the meeting library
// take to be read, and the process's peak memory.
//
//   vantelo-storage-bench
//
// Each case's files are made, and then read, in processes of their own (this program started
// again with --prepare and --case), so every peak is that case's alone:
//   empty      nothing in the data folder (the baseline)
//   largest    each file just under the largest size read: history.json 16 MB (valid entries),
//              dictionary.json 4 MB, snippets.json 8 MB, profile.json and styles.json 1 MB,
//              meetings.json some 29 MB (about 600 hour-long meetings)
//   meetings   the 200 hour-long meetings of the meetings bench (some 9 MB), read whole
//   oversized  100 MB each of dictionary.json, snippets.json, profile.json, styles.json and
//              meetings.json, valid JSON: refused, and the store files kept aside
// The figure is the time from the first store made until the library is in (or refused).
//
// A second table follows one history.json of 100,000 short dictations (some 11 MB, under its
// 16 MB limit) through a session, offscreen: start (the history read and published), History opened
// in the dashboard (until its rows on screen are there) and one take (its entry added, the files
// written and the new row shown), each with its time and the process's peak memory after it.
//
// Measured on an 8-core Debian 12 machine shared with other builds (Release):
//   case        time (ms)  peak RSS (MB)
//   empty               0             17
//   meetings          689             65
//   largest          3063            309
//   oversized        2089            117   (before the limits: 287 s and 2.5-3.1 GB to the dashboard)
// The 100 MB files cost the time and memory of keeping each aside, a copy of its bytes.
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/history_list_view.h"
#include "dashboard/ui/history_pane.h"
#include "dashboard/ui/small_views.h"
#include "meetings/meeting_library_fixture.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "settings/dictionary_store.h"
#include "settings/history_store.h"
#include "settings/profile.h"
#include "settings/profile_store.h"
#include "settings/snippet_store.h"
#include "settings/style_store.h"
#include "settings/usage_counters.h"
#include "support/dashboard_rig.h"
#include "support/fake_audio_input.h"
#include "support/fake_dictation_pasteboard.h"
#include "support/ui/fixed_appearance.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>

#include <sys/resource.h>

namespace {

constexpr qint64 megabyte = 1024 * 1024;

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

// A JSON array of `element(i)` up to `size` bytes.
QByteArray array(qint64 size, const std::function<QByteArray(int)> &element)
{
    QByteArray bytes("[");
    bytes.reserve(size + 1024);
    for (int i = 0; bytes.size() < size - 1024; ++i)
        bytes += (i ? "," : "") + element(i);
    return bytes + "]";
}

QByteArray object(qint64 size, const std::function<QByteArray(int)> &member)
{
    QByteArray bytes("{");
    bytes.reserve(size + 1024);
    for (int i = 0; bytes.size() < size - 1024; ++i)
        bytes += (i ? "," : "") + member(i);
    return bytes + "}";
}

QByteArray dictionary(qint64 size)
{
    return array(size, [](int i) {
        return R"({"word":"Kubernetes)" + QByteArray::number(i) + R"(","aliases":["kube)" + QByteArray::number(i)
            + R"("]})";
    });
}

QByteArray snippets(qint64 size)
{
    return array(size, [](int i) {
        return R"({"trigger":"sign off )" + QByteArray::number(i)
            + R"(","expansion":"Best regards, and thanks again )"
              "for the quick turnaround on the contract review."
              R"("})";
    });
}

QByteArray profile(qint64 size)
{
    // One profile whose technical terms fill the file.
    Profile profile;
    profile.name = QStringLiteral("Ana");
    for (int i = 0; profile.technicalTerms.size() * 16 < size - 65536; ++i)
        profile.technicalTerms << QStringLiteral("term%1").arg(i, 9, 10, QLatin1Char('0'));
    return QJsonDocument(profile.toJson().toObject()).toJson(QJsonDocument::Compact);
}

QByteArray styles(qint64 size)
{
    return object(size, [](int i) { return "\"Application " + QByteArray::number(i) + "\":\"code\""; });
}

QByteArray history(qint64 size)
{
    const QByteArray text = QByteArray("we should ship the release on Friday ").repeated(60);
    return array(size, [&text](int i) {
        return R"({"id":")" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8()
            + R"(","timestamp":)" + QByteArray::number(800000000 + i) + R"(,"app":"org.gnome.TextEditor","text":")"
            + text + R"(","words":360})";
    });
}

// `count` short dictations, newest first.
QByteArray smallHistory(int count)
{
    QByteArray bytes("[");
    for (int i = 0; i < count; ++i) {
        bytes += (i ? "," : "") + QByteArray(R"({"id":")")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8() + R"(","timestamp":)"
            + QByteArray::number(800000000 - i) + R"(,"app":"Slack","text":"ship it )" + QByteArray::number(i)
            + R"(","words":3})";
    }
    return bytes + "]";
}

QByteArray meetings(int count)
{
    return MeetingRecord::encodeLibrary(MeetingLibraryFixture::meetings(count));
}

QByteArray meetingsOfSize(qint64 size)
{
    // Hour-long meetings of some 45 KB each, as many as fit in nine tenths of `size`.
    const qint64 one = meetings(20).size() / 20;
    return meetings(int(size * 9 / 10 / one));
}

void prepare(const QString &caseName, const QString &folder)
{
    QDir().mkpath(folder + QStringLiteral("/Meetings"));
    const QString meetingsPath = folder + QStringLiteral("/Meetings/meetings.json");
    if (caseName == QLatin1String("largest")) {
        put(folder + QStringLiteral("/history.json"), history(16 * megabyte - 4096));
        put(folder + QStringLiteral("/dictionary.json"), dictionary(4 * megabyte - 4096));
        put(folder + QStringLiteral("/snippets.json"), snippets(8 * megabyte - 4096));
        put(folder + QStringLiteral("/profile.json"), profile(megabyte - 4096));
        put(folder + QStringLiteral("/styles.json"), styles(megabyte - 4096));
        put(meetingsPath, meetingsOfSize(MeetingStore::librarySizeLimit));
    } else if (caseName == QLatin1String("history")) {
        put(folder + QStringLiteral("/history.json"), smallHistory(100000));
    } else if (caseName == QLatin1String("meetings")) {
        put(meetingsPath, meetings(MeetingLibraryFixture::meetingCount));
    } else if (caseName == QLatin1String("oversized")) {
        put(folder + QStringLiteral("/dictionary.json"), dictionary(100 * megabyte));
        put(folder + QStringLiteral("/snippets.json"), snippets(100 * megabyte));
        put(folder + QStringLiteral("/profile.json"), profile(100 * megabyte));
        put(folder + QStringLiteral("/styles.json"), styles(100 * megabyte));
        put(meetingsPath, meetingsOfSize(100 * megabyte));
    }
}

// In the case's own process: start-up's reading, timed, and the peak memory.
int runCase(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    ProfileStore profileStore(folder);
    DictionaryStore dictionaryStore(folder);
    SnippetStore snippetStore(folder);
    StyleStore styleStore(folder);
    HistoryStore historyStore(folder);
    UsageCounters counters(folder);
    historyStore.waitUntilLoaded();
    MeetingStore meetingStore(folder + QStringLiteral("/Meetings"),
                              std::make_unique<MeetingRecorder>([] { return std::make_unique<FakeAudioInput>(); }),
                              std::chrono::seconds(7200));
    while (meetingStore.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 elapsed = timer.elapsed();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld %ld %lld %lld %lld %lld\n", elapsed, usage.ru_maxrss / 1024,
                qint64(historyStore.entries().size()), qint64(dictionaryStore.entries().size()),
                qint64(snippetStore.snippets().size()), qint64(meetingStore.meetings().size()));
    return 0;
}

long peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// History shows `count` entries, with its rows on screen made.
bool historyShows(const DashboardView &view, qsizetype count)
{
    const auto *pane = qobject_cast<const HistoryPane *>(view.currentPane());
    return pane && pane->list() && pane->model().rowCount() == count && !pane->list()->rows().isEmpty();
}

bool settleUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// In the case's own process: the history's session, each step timed, with the peak memory after it.
int runHistoryCase(const QString &folder)
{
    const qint64 fileSize = QFileInfo(folder + QStringLiteral("/history.json")).size();
    DashboardRig rig;
    rig.history.waitUntilLoaded();
    const long baseline = peakMegabytes();
    QElapsedTimer timer;
    timer.start();
    HistoryStore history(folder, &rig.clock);
    history.waitUntilLoaded();
    const qint64 started = timer.restart();
    const long startedPeak = peakMegabytes();

    FixedAppearance appearance;
    FakeDictationPasteboard pasteboard;
    DashboardView::Services services;
    services.appearance = &appearance;
    services.pasteboard = &pasteboard;
    services.trayIconVisible = [] { return true; };
    DashboardView view({rig.settings, rig.dictation, rig.clock, history, rig.counters, rig.dictionary, rig.snippets,
                        rig.styles, rig.profile, rig.identity, rig.access()},
                       std::move(services));
    view.show();
    view.state().selectPane(DashboardPane::history);
    const qsizetype shown = history.entries().size();
    const bool opened = settleUntil([&] { return historyShows(view, shown); }, 900000);
    const qint64 opening = timer.restart();
    const long openedPeak = peakMegabytes();

    history.add(QStringLiteral("Slack"), QStringLiteral("one more take"), 3, rig.clock.now());
    history.flush();
    const bool took = settleUntil(
        [&] {
            const auto *pane = qobject_cast<const HistoryPane *>(view.currentPane());
            return pane && pane->list() && !pane->list()->rows().isEmpty()
                && pane->list()->rows().first()->entryId() == history.entries().first().id;
        },
        900000);
    const qint64 taking = timer.elapsed();
    std::printf("%ld %lld %ld %lld %ld %lld %ld %lld %lld\n", baseline, started, startedPeak, opened ? opening : -1,
                openedPeak, took ? taking : -1, peakMegabytes(), qint64(shown), fileSize);
    return 0;
}

QList<QByteArray> runInOwnProcess(const QString &caseName, const QString &folder, const QString &option)
{
    // Made in a process of its own too: a process started from one that held the files in
    // memory would count that process's memory in its own peak.
    if (QProcess::execute(QCoreApplication::applicationFilePath(), {QStringLiteral("--prepare"), caseName, folder})
        != 0)
        return {};
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {option, folder});
    if (!run.waitForFinished(1800000)) {
        run.kill();
        return {};
    }
    return run.readAllStandardOutput().trimmed().split(' ');
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--history-case") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runHistoryCase(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--case"))
        return runCase(arguments.at(2));
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--prepare")) {
        prepare(arguments.at(2), arguments.at(3));
        return 0;
    }

    std::printf("%-10s %10s %14s %9s %11s %9s %9s\n", "case", "time (ms)", "peak RSS (MB)", "history", "dictionary",
                "snippets", "meetings");
    for (const QString &caseName : {QStringLiteral("empty"), QStringLiteral("meetings"), QStringLiteral("largest"),
                                    QStringLiteral("oversized")}) {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("Vantelo"));
        const QList<QByteArray> figures = runInOwnProcess(caseName, folder, QStringLiteral("--case"));
        if (figures.size() != 6) {
            std::printf("%-10s failed\n", qPrintable(caseName));
            continue;
        }
        std::printf("%-10s %10s %14s %9s %11s %9s %9s\n", qPrintable(caseName), figures[0].constData(),
                    figures[1].constData(), figures[2].constData(), figures[3].constData(), figures[4].constData(),
                    figures[5].constData());
        std::fflush(stdout);
    }

    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Vantelo"));
    std::printf("\nhistory.json of 100,000 short dictations under its limit (peak RSS in MB; time in ms):\n");
    std::fflush(stdout);
    const QList<QByteArray> figures
        = runInOwnProcess(QStringLiteral("history"), folder, QStringLiteral("--history-case"));
    if (figures.size() != 9) {
        std::printf("history   failed\n");
        return 0;
    }
    std::printf("  file %s bytes at start; %s entries published; baseline peak %s MB (an empty session)\n",
                figures[8].constData(), figures[7].constData(), figures[0].constData());
    std::printf("  %-26s %10s %14s\n", "step", "time (ms)", "peak RSS (MB)");
    std::printf("  %-26s %10s %14s\n", "start (read, published)", figures[1].constData(), figures[2].constData());
    std::printf("  %-26s %10s %14s\n", "History opened", figures[3].constData(), figures[4].constData());
    std::printf("  %-26s %10s %14s\n", "one take", figures[5].constData(), figures[6].constData());
    return 0;
}
