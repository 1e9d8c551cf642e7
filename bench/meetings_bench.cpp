// The main thread's longest stall while the meetings library is large.
//
//   vantelo-meetings-bench [--runs N]
//
// With 200 meetings of an hour each (some 9 MB of "meetings.json"): loading the library as
// start-up does, opening the meetings window on it, selecting another meeting, a title edit, a deletion, saving
// generated notes, an import's transcript (five minutes: ten chunks) and an export. Each figure is the longest time the
// event loop did not turn during that operation, until what it changed is on disk (a zero-interval timer's lateness);
// the minimum, median and maximum over the runs. Runs offscreen unless QT_QPA_PLATFORM says otherwise (a real X server
// under scripts/desktop-session draws for real).
#include "meetings/meeting_audio_fixtures.h"
#include "meetings/meeting_deletion.h"
#include "meetings/meeting_export_file.h"
#include "meetings/meeting_library_fixture.h"
#include "meetings/meeting_library_writer.h"
#include "meetings/meeting_notes_export.h"
#include "meetings/meeting_operations.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meetings_view.h"
#include "stall_figures.h"
#include "support/fake_audio_input.h"
#include "support/file_bytes.h"
#include "support/meetings_harness.h"
#include "support/task_probe.h"
#include "support/ui/fixed_appearance.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

// Every run rebuilds its state: a store loaded from a prepared file, then a new harness whose one
// store and window go through the remaining operations in turn. Selecting and editing use meeting
// 10, deletion 20, notes 30 and export 40, so no later step needs the record that was deleted.
int main(int argc, char *argv[])
{
    // The platform plugin is picked while QApplication is constructed, so the variable has to be
    // set before it. A set DISPLAY also leaves the choice to Qt.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Needs the application object, since the arguments are read through QCoreApplication. The
    // result is at least 1, so each figure has a value to print.
    const int runs = benchRuns();
    // Notes and an import's transcript of a large library take a while under load.
    const auto measure = [](const std::function<void()> &operation, const std::function<bool()> &done) {
        // Allows 120 s in place of the default 60. An operation that runs out of time is reported
        // on stderr, and its longest stall still counts as that run's value.
        return measureStall(operation, done, 120000);
    };

    const QList<MeetingRecord> library = MeetingLibraryFixture::meetings();
    // Encoded once, outside any measurement; each run's start-up folder gets these same bytes.
    const QByteArray bytes = MeetingRecord::encodeLibrary(library);
    QTemporaryDir scratch;
    const QString call = scratch.filePath(QStringLiteral("Call.wav"));
    // 16000 frames a second for 300 s makes 4,800,000 mono frames, a steady tone rather than
    // silence.
    MeetingAudioFixtures::writeWav(call, 16000, 1, 16000 * 300,
                                   [](qint64 f, int) { return float(0.2 * std::sin(double(f) / 10)); });

    StallFigures loading, opening, selecting, edit, deletion, notes, import, exporting;
    for (int run = 0; run < runs; ++run) {
        // Start-up: the store reads the library where it is made.
        {
            const QString folder = scratch.filePath(QStringLiteral("Load%1").arg(run));
            QDir().mkpath(folder);
            putFile(folder + QStringLiteral("/meetings.json"), bytes);
            std::unique_ptr<MeetingStore> store;
            loading.values.push_back(measure(
                [&] {
                    // The recorder gets a fake input, so no microphone is opened. Construction
                    // happens inside the measured operation because reading the library is part of
                    // the figure.
                    auto recorder
                        = std::make_unique<MeetingRecorder>([] { return std::make_unique<FakeAudioInput>(); });
                    store = std::make_unique<MeetingStore>(folder, std::move(recorder), std::chrono::seconds(7200));
                },
                [&] { return store && store->meetings().size() == library.size(); }));
        }

        MeetingsHarness h;
        MeetingStore &store = h.store();
        TaskProbe<void>::result(store.saveLibrary(library));
        // Deletion is timed until its audio file is gone; without a file there, that condition
        // would hold at once.
        for (const MeetingRecord &record : library)
            putFile(store.audioFilePath(record), "audio");
        MeetingLibraryWriter &writer = store.libraryWriter();
        // Builds a condition from a count taken before the operation: a newer write must have
        // happened and none may be waiting. The count is captured by value, so reusing the
        // variable later does not alter it.
        const auto written = [&writer](int before) {
            return [&writer, before] { return writer.writeCount() > before && !writer.hasPending(); };
        };

        FixedAppearance appearance;
        MeetingsViewServices services = MeetingsViewServices::live();
        // Declared after the harness and the appearance, so it is destroyed before both at the end
        // of the run.
        std::unique_ptr<MeetingsView> view;
        opening.values.push_back(measure(
            [&] {
                view = std::make_unique<MeetingsView>(h.operations(), store, &appearance, services);
                view->resize(1000, 720);
                view->show();
            },
            [&] { return view->isVisible() && view->state().selectedID(); }));
        MeetingsViewState &state = view->state();

        // Done at once: the figure covers the call itself and the five event loop turns
        // measureStall adds.
        selecting.values.push_back(
            measure([&] { state.selection().selectMeeting(library[10].id); }, [] { return true; }));
        int before = writer.writeCount();
        edit.values.push_back(measure(
            [&] {
                state.selection().editTitle(QStringLiteral("Renamed %1").arg(run));
                state.commitPendingEdits();
            },
            written(before)));

        state.selection().selectMeeting(library[20].id);
        // Runs what the selection queued now, so that it is not charged to the deletion.
        QCoreApplication::processEvents();
        const QString audio = store.audioFilePath(library[20]);
        deletion.values.push_back(
            measure([&] { state.deletion().deleteSelected(); }, [&] { return !QFileInfo::exists(audio); }));

        const QUuid notesID = library[30].id;
        before = writer.writeCount();
        notes.values.push_back(measure(
            [&] {
                // The handle is dropped as the operation returns, so the end is read from the
                // store. No generation in progress is also true before the start, hence the added
                // check for a new write.
                auto generating = store.generateNotes(notesID);
                (void)generating;
            },
            [&] { return !store.notesGenerationID() && writer.writeCount() > before; }));

        // Lives outside the operation because the coroutine sets it after that call has returned.
        bool imported = false;
        import.values.push_back(measure(
            [&] {
                int line = 0;
        // Stands in for speech recognition and answers without suspending, so no engine time
        // enters the figure. The counter belongs to the closure: its first call gives "Point
        // number 1", the next on the same copy "Point number 2".
        MeetingStore::Recognizer recognizer
            = [line](std::vector<float>, QString, CancellationToken) mutable -> QCoro::Task<QString> {
            co_return QStringLiteral("Point number %1 was agreed.").arg(++line);
        };
        // Everything comes in as parameters, which are kept in the coroutine's frame; captures
        // would go with the temporary lambda while the coroutine is still suspended.
        [](MeetingStore *store, QString path, MeetingStore::Recognizer recognizer, bool *done) -> QCoro::Task<> {
            auto importing = store->importAudio(path);
            const MeetingRecord record = co_await importing;
            auto transcribing = store->transcribeImported(record, recognizer, QStringLiteral("en"));
            co_await transcribing;
            *done = true;
        }(&store, call, recognizer, &imported);
    },
            [&] {
        return imported; }));

    // A new name per run, so a file left by an earlier run cannot satisfy the size check.
    const QString target = scratch.filePath(QStringLiteral("export-%1.md").arg(run));
    const MeetingRecord exported = *store.meeting(library[40].id);
    state.selection().selectMeeting(exported.id);
    QCoreApplication::processEvents();
    // Building the text is inside the operation, so it counts along with the writing.
    exporting.values.push_back(
        measure([&] { state.notesExport().writeExport(target, *state.notesExport().exportText(exported, true)); },
                [&] { return QFileInfo(target).size() > 0; }));
}
std::printf("vantelo-meetings-bench: %d runs, %d meetings, %.1f MB library, platform %s\n", runs, int(library.size()),
            double(bytes.size()) / 1e6, qPrintable(QGuiApplication::platformName()));
std::printf("longest main-thread stall during:\n");
// With an even number of runs the median is the upper middle value: of 4 sorted values, the third.
loading.print("loading the library (start-up)", 44);
opening.print("opening the meetings window", 44);
selecting.print("selecting another meeting", 44);
edit.print("a title edit, until on disk", 44);
deletion.print("a deletion, until the audio is gone", 44);
notes.print("generating and saving notes", 44);
import.print("an import's transcript (10 chunks)", 44);
exporting.print("an export", 44);
return 0;
}
