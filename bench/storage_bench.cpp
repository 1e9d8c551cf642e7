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
// Measured on an 8-core Debian 12 machine shared with other builds (Release):
//   case        time (ms)  peak RSS (MB)
//   empty               0             17
//   meetings          689             65
//   largest          3063            309
//   oversized        2089            117   (before the limits: 287 s and 2.5-3.1 GB to the dashboard)
// The 100 MB files cost the time and memory of keeping each aside, a copy of its bytes.
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "settings/dictionary_store.h"
#include "settings/history_store.h"
#include "settings/profile.h"
#include "settings/profile_store.h"
#include "settings/snippet_store.h"
#include "settings/style_store.h"
#include "settings/usage_counters.h"
#include "support/fake_audio_input.h"
#include "meetings/meeting_library_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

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
    return array(size, [](int i) { return R"({"word":"Kubernetes)" + QByteArray::number(i) + R"(","aliases":["kube)"
                                          + QByteArray::number(i) + R"("]})"; });
}

QByteArray snippets(qint64 size)
{
    return array(size, [](int i) {
        return R"({"trigger":"sign off )" + QByteArray::number(i) + R"(","expansion":"Best regards, and thanks again )"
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
    std::printf("%lld %ld %lld %lld %lld %lld\n", elapsed, usage.ru_maxrss / 1024, qint64(historyStore.entries().size()),
                qint64(dictionaryStore.entries().size()), qint64(snippetStore.snippets().size()),
                qint64(meetingStore.meetings().size()));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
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
        // Made in a process of its own too: a process started from one that held the files in
        // memory would count that process's memory in its own peak.
        if (QProcess::execute(QCoreApplication::applicationFilePath(), {QStringLiteral("--prepare"), caseName, folder}) != 0) {
            std::printf("%-10s could not be prepared\n", qPrintable(caseName));
            continue;
        }
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), folder});
        if (!run.waitForFinished(900000)) {
            std::printf("%-10s did not finish\n", qPrintable(caseName));
            run.kill();
            continue;
        }
        const QList<QByteArray> figures = run.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 6) {
            std::printf("%-10s failed\n", qPrintable(caseName));
            continue;
        }
        std::printf("%-10s %10s %14s %9s %11s %9s %9s\n", qPrintable(caseName), figures[0].constData(),
                    figures[1].constData(), figures[2].constData(), figures[3].constData(), figures[4].constData(),
                    figures[5].constData());
        std::fflush(stdout);
    }
    return 0;
}
