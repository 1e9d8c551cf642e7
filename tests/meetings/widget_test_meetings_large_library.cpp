// The meetings window over a 200-meeting library of hour-long transcripts, driven as a user
// would: opening it, a title edit, notes, a deletion and an export. Every write of the library
// and the export runs off the main thread, and the disk ends up holding what the window shows.
// The main thread's longest stall is logged for reference; bench/meetings_bench.cpp reports it.
#include "meeting_library_fixture.h"
#include "meetings/meeting_deletion.h"
#include "meetings/meeting_export_file.h"
#include "meetings/meeting_library_writer.h"
#include "meetings/meeting_notes_export.h"
#include "meetings/meeting_notes_request.h"
#include "meetings/meeting_operations.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meetings_sidebar.h"
#include "meetings/ui/meetings_view.h"
#include "support/file_bytes.h"
#include "support/main_thread_stall_probe.h"
#include "support/meetings_harness.h"
#include "support/task_probe.h"
#include "support/ui/fixed_appearance.h"

#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// Runs one long session on a single window and store, with each step building on the library the
// previous one left. Two hooks, one in the library writer and one in the window's services, do the
// real writing and count the thread each call ran on. After each library change the test waits for
// the writer to go idle, so that a later step is not credited with an earlier write. The counts
// and the file on disk are compared at the end, once the session is over.
class WidgetTestMeetingsLargeLibrary : public QObject {
    Q_OBJECT

private slots:
    void windowWorkLeavesTheMainThreadFree()
    {
        MeetingsHarness h;
        MeetingStore &store = h.store();
        const QList<MeetingRecord> library = MeetingLibraryFixture::meetings();
        // Saved before the counting hook is installed, so this first write is not in the thread
        // counts.
        TaskProbe<void>::result(store.saveLibrary(library));
        // Each meeting gets an audio file; without one, the later check that the deleted meeting's
        // audio is gone would pass at once.
        for (const MeetingRecord &record : library)
            putFile(store.audioFilePath(record), "audio");

        struct Threads {
            QMutex lock;
            int writesOnMain = 0;
            int writesOnWorker = 0;
            int exportsOnMain = 0;
            int exports = 0;
        };
        // Shared ownership: the hooks hold copies, so the counters stay alive as long as either
        // hook does.
        auto threads = std::make_shared<Threads>();
        QThread *main = QThread::currentThread();
        MeetingLibraryWriter &writer = store.libraryWriter();
        writer.setWriteFunction([threads, main](const QString &path, const QByteArray &bytes) {
            {
                // The lock covers the counter alone and is released before the disk write, so slow
                // writes do not block other users of the counters.
                QMutexLocker locked(&threads->lock);
                ++(QThread::currentThread() == main ? threads->writesOnMain : threads->writesOnWorker);
            }
            MeetingLibraryWriter::writeAtomically(path, bytes);
        });
        MeetingsViewServices services;
        services.writeExportFile = [threads, main](const QString &path, const QString &text) {
            auto failure = writeMeetingExportFile(path, text);
            QMutexLocker locked(&threads->lock);
            ++threads->exports;
            if (QThread::currentThread() == main)
                ++threads->exportsOnMain;
            return failure;
        };
        // An idle writer is not enough, as it is also idle before its first write; the count tells
        // the two apart.
        const auto onDisk = [&] { return writer.writeCount() > 0 && !writer.hasPending(); };

        MainThreadStallProbe probe;
        // Started before the window is built, so that opening it is part of the measured session.
        probe.start();
        // Declared before the view, which holds a pointer to it, and so destroyed after it.
        FixedAppearance appearance;
        MeetingsView view(h.operations(), store, &appearance, services);
        view.resize(1000, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        MeetingsViewState &state = view.state();
        QTRY_COMPARE(state.selectedID(), std::optional<QUuid>(library[0].id));

        // A title edit: shown at once, then on disk.
        state.selection().selectMeeting(library[10].id);
        MeetingsHarness::settle();
        // Taken before the edit: the wait below needs a write beyond this count, not one left from
        // opening the window.
        int before = writer.writeCount();
        state.selection().editTitle(QStringLiteral("Quarterly planning"));
        state.commitPendingEdits();
        // Compared without waiting: the store must hold the new title as soon as the commit
        // returns, ahead of the disk.
        QCOMPARE(store.meeting(library[10].id)->title, QStringLiteral("Quarterly planning"));
        QTRY_VERIFY(writer.writeCount() > before && onDisk());

        // Notes for an hour of transcript.
        before = writer.writeCount();
        state.notes().createNotes(library[30]);
        // Waits for both the window's pending mark and the store's running generation to clear,
        // with a minute instead of Qt's default of five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!state.pendingNotesID() && !store.notesGenerationID(), 60000);
        QVERIFY(!store.notesError());
        QVERIFY(store.meeting(library[30].id)->generatedNotes != library[30].generatedNotes);
        QTRY_VERIFY(writer.writeCount() > before && onDisk());

        // A deletion: the audio goes only after the library without the meeting is on disk.
        state.selection().selectMeeting(library[20].id);
        MeetingsHarness::settle();
        const QString audio = store.audioFilePath(library[20]);
        // Maps each meeting to the address of its row widget, so that the two snapshots can show
        // whether a row was kept or made anew.
        const auto rowsByMeeting = [&view] {
            QHash<QUuid, MeetingLibraryRow *> rows;
            for (auto *row : view.findChildren<MeetingLibraryRow *>())
                rows.insert(row->meetingID(), row);
            return rows;
        };
        const QHash<QUuid, MeetingLibraryRow *> rowsBefore = rowsByMeeting();
        // All rows must exist by now; a row made after this snapshot would look like one rebuilt
        // by the deletion.
        QCOMPARE(rowsBefore.size(), MeetingLibraryFixture::meetingCount);
        state.deletion().deleteSelected();
        // The meeting leaves the store at once, while its audio file may take longer to go, hence
        // the wait on the next line.
        QVERIFY(!store.meeting(library[20].id));
        QTRY_VERIFY(!QFileInfo::exists(audio));
        QVERIFY(!state.alertMessage());
        // The other meetings keep their rows: none is made again for a deletion.
        MeetingsHarness::settle();
        const QHash<QUuid, MeetingLibraryRow *> rowsAfter = rowsByMeeting();
        QCOMPARE(rowsAfter.size(), MeetingLibraryFixture::meetingCount - 1);
        // Compares pointers, not contents: a rebuilt row with the same text would still fail.
        for (auto row = rowsAfter.cbegin(); row != rowsAfter.cend(); ++row)
            QCOMPARE(row.value(), rowsBefore.value(row.key()));

        // An export of the selected meeting.
        QTemporaryDir out;
        const QString target = out.filePath(QStringLiteral("notes.md"));
        // A copy, so the export works on a fixed record whatever the store does to its own.
        const MeetingRecord exported = *store.meeting(library[40].id);
        state.selection().selectMeeting(exported.id);
        MeetingsHarness::settle();
        state.notesExport().writeExport(target, *state.notesExport().exportText(exported, true));
        QTRY_VERIFY(QFileInfo(target).size() > 0);
        QTRY_VERIFY(onDisk());
        probe.stop();
        qInfo("longest main-thread stall over the session: %.1f ms", probe.longestStallMs());

        // Decodes the file and compares whole records, so a stale or lost change from any step
        // shows up here.
        QCOMPARE(MeetingRecord::decodeLibrary(fileContents(store.folder() + QStringLiteral("/meetings.json"))),
                 store.meetings());
        QCOMPARE(store.meetings().size(), MeetingLibraryFixture::meetingCount - 1);
        QMutexLocker locked(&threads->lock);
        QCOMPARE(threads->writesOnMain, 0);
        // At least three, one each for the title, the notes and the deletion; the steps may cause
        // more writes than that.
        QVERIFY(threads->writesOnWorker >= 3);
        QCOMPARE(threads->exports, 1);
        QCOMPARE(threads->exportsOnMain, 0);
    }
};

QTEST_MAIN(WidgetTestMeetingsLargeLibrary)
#include "widget_test_meetings_large_library.moc"
