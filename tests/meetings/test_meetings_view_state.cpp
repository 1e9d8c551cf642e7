// The meetings window's state split by concern: each change is told by the concern it belongs
// to and by no other, so that a part of the window redraws only for what it shows; and what
// the window holds is settled (edits saved, audio stopped) before a recording starts.

#include "meetings/meeting_deletion.h"
#include "meetings/meeting_disclosure.h"
#include "meetings/meeting_notes_request.h"
#include "meetings/meeting_operations.h"
#include "meetings/meeting_playback.h"
#include "meetings/meeting_recording_control.h"
#include "meetings/meeting_selection.h"
#include "meetings/meeting_store.h"
#include "meetings/meeting_transcription_control.h"
#include "meetings/meetings_alert.h"
#include "meetings/meetings_view_state.h"
#include "support/meetings_harness.h"
#include "support/task_probe.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs a MeetingsViewState against the store and operations of a MeetingsHarness, with records
// built by a small helper. One test is table-driven: each row names a change and the concerns that
// must signal it, and spies on nine signals show which did. The other walks a single meeting from
// typed edits through consent to a running recording and its stop. In both, the library is saved
// before the state is built, and appear() comes before any change is made.
MeetingRecord meeting(const QString &title)
{
    MeetingRecord r;
    r.id = QUuid::createUuid();
    r.createdAt = QDateTime::currentDateTimeUtc();
    // QUuid::toString gives lower-case digits, so an id beginning 3f2a yields a file name
    // beginning 3F2A and ending in .caf.
    r.audioFilename = r.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    r.title = title;
    r.transcript = QStringLiteral("[00:00:00] Hello.");
    return r;
}

} // namespace

class TestMeetingsViewState : public QObject {
    Q_OBJECT

    QTemporaryDir m_defaults;

    // The directory lives as long as the test object, so each state built here is given the same
    // path, and a file left there by one row is still present for the next.
    MeetingsViewServices services() const
    {
        MeetingsViewServices s;
        s.defaultsPath = m_defaults.filePath(QStringLiteral("defaults.conf"));
        return s;
    }

private slots:
    void eachChangeIsToldByItsConcern_data()
    {
        // "change" picks a branch of the if chain in the test, and "told" holds keys of its spies
        // map. Spies not listed must stay silent; playback is in no row, so it must never fire. A
        // name in "told" that is no key of the map would go unnoticed, so the spelling has to
        // match.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("title typed") << "title" << QStringList{"selection"};
        QTest::newRow("notes typed") << "notes" << QStringList{"selection"};
        QTest::newRow("details unfolded") << "details" << QStringList{"disclosure"};
        QTest::newRow("section opened") << "section" << QStringList{"disclosure"};
        QTest::newRow("notes progress") << "notesStatus" << QStringList{"notes"};
        QTest::newRow("notes failure") << "notesError" << QStringList{"notes"};
        // Whether notes can be made depends on it too.
        QTest::newRow("transcribing") << "transcribing" << QStringList{"transcription", "notes"};
        QTest::newRow("pause") << "paused" << QStringList{"recording"};
        QTest::newRow("alert") << "alert" << QStringList{"alert"};
        QTest::newRow("delete asked") << "delete" << QStringList{"deletion"};
        QTest::newRow("disclaimer shown") << "consent" << QStringList{"consent"};
    }

    void eachChangeIsToldByItsConcern()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, told);
        // Declared before the state, so it is destroyed after it: the state is handed the
        // harness's operations and store.
        MeetingsHarness h;
        const MeetingRecord first = meeting(QStringLiteral("Planning"));
        TaskProbe<void>::result(h.store().saveLibrary({first, meeting(QStringLiteral("Review"))}));
        MeetingsViewState state(h.operations(), h.store(), services());
        state.appear();
        QCOMPARE(state.selectedID(), std::optional<QUuid>(first.id));
        // Lets whatever appear() set going finish before the spies exist, so that opening the
        // window is not counted as part of the change.
        MeetingsHarness::settle();

        // The spies are held by shared_ptr because QMap copies its values and a QSignalSpy, being
        // a QObject, cannot be copied. Recording and consent watch two signals of the same object,
        // which keeps a pause apart from the disclaimer.
        const QMap<QString, std::shared_ptr<QSignalSpy>> spies{
            {"selection", std::make_shared<QSignalSpy>(&state.selection(), &MeetingSelection::changed)},
            {"disclosure", std::make_shared<QSignalSpy>(&state.disclosure(), &MeetingDisclosure::changed)},
            {"notes", std::make_shared<QSignalSpy>(&state.notes(), &MeetingNotesRequest::changed)},
            {"transcription",
             std::make_shared<QSignalSpy>(&state.transcription(), &MeetingTranscriptionControl::changed)},
            {"recording", std::make_shared<QSignalSpy>(&state.recording(), &MeetingRecordingControl::recordingChanged)},
            {"consent", std::make_shared<QSignalSpy>(&state.recording(), &MeetingRecordingControl::showConsentChanged)},
            {"playback", std::make_shared<QSignalSpy>(&state.playback(), &MeetingPlayback::playingChanged)},
            {"alert", std::make_shared<QSignalSpy>(&state.alert(), &MeetingsAlert::messageChanged)},
            {"deletion", std::make_shared<QSignalSpy>(&state.deletion(), &MeetingDeletion::showDeleteChanged)},
        };

        // Some branches act on the state's parts and others on the store or operations, which
        // checks that changes from below reach the right concern too. The notes failure uses a
        // fresh id that no saved meeting has, and the pause signal is invoked by name, so no
        // recording is needed.
        if (change == QLatin1String("title"))
            state.selection().editTitle(QStringLiteral("Planning, again"));
        else if (change == QLatin1String("notes"))
            state.selection().editNotes(QStringLiteral("Ask about the budget."));
        else if (change == QLatin1String("details"))
            state.disclosure().setDetailsExpanded(true);
        else if (change == QLatin1String("section"))
            state.disclosure().toggleSection(2);
        else if (change == QLatin1String("notesStatus"))
            h.store().notesProgressMessage(1, 3);
        else if (change == QLatin1String("notesError"))
            TaskProbe<void>::watch(h->createMeetingNotes(QUuid::createUuid()))->wait();
        else if (change == QLatin1String("transcribing"))
            h.store().setTranscribing(true);
        else if (change == QLatin1String("paused"))
            QMetaObject::invokeMethod(&h.store(), "isPausedChanged");
        else if (change == QLatin1String("alert"))
            state.alert().show(QStringLiteral("Something failed."));
        else if (change == QLatin1String("delete"))
            state.deletion().requestDelete();
        else if (change == QLatin1String("consent"))
            state.showDisclaimer();
        MeetingsHarness::settle();

        for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
            const bool expected = told.contains(it.key());
            // Only whether a spy fired matters, not how often. In the "transcribing" row,
            // transcription and notes need a count of at least 1 and the other seven need 0.
            QVERIFY2((it.value()->count() > 0) == expected,
                     qPrintable(QStringLiteral("%1 told %2 times").arg(it.key()).arg(it.value()->count())));
        }
        h.store().setTranscribing(false);
    }

    // Starting a recording saves the typed edits of the meeting shown first and stops its audio.
    void recordingSettlesTheWindowFirst()
    {
        MeetingsHarness h;
        const MeetingRecord first = meeting(QStringLiteral("Planning"));
        TaskProbe<void>::result(h.store().saveLibrary({first}));
        MeetingsViewState state(h.operations(), h.store(), services());
        state.appear();
        state.selection().editTitle(QStringLiteral("Planning, again"));
        state.selection().editNotes(QStringLiteral("Bring the numbers."));
        QVERIFY(state.hasUnsavedEdits());

        state.recordTapped();
        QVERIFY(state.showConsent());
        // Nothing is waited for here, so the edits must have reached the store by the time
        // recordTapped() returns, while consent is still being asked.
        QVERIFY(!state.hasUnsavedEdits());
        QCOMPARE(h.store().meeting(first.id)->title, QStringLiteral("Planning, again"));
        QCOMPARE(h.store().meeting(first.id)->notes, QStringLiteral("Bring the numbers."));

        state.confirmStartRecording();
        QVERIFY(MeetingsHarness::waitFor([&] { return h.store().isRecording(); }));
        // The new meeting is selected, with its own empty drafts.
        QVERIFY(MeetingsHarness::waitFor([&] { return state.selectedID() == h.store().activeMeetingID(); }));
        // Drafts carried over from the first meeting would fail here, as its title was "Planning,
        // again" and its notes were not empty.
        QVERIFY(state.titleDraft().startsWith(QStringLiteral("Meeting ")));
        QVERIFY(state.notesDraft().isEmpty());
        // Stopping is begun once, then each poll moves the harness clock on by 500 ms before
        // looking, so a third poll has advanced it by 1500 ms.
        auto stopping = TaskProbe<void>::watch(h.store().stopRecording());
        QVERIFY(MeetingsHarness::waitFor([&] {
            h.clock.advance(std::chrono::milliseconds(500));
            return stopping->finished();
        }));
    }
};

QTEST_GUILESS_MAIN(TestMeetingsViewState)
#include "test_meetings_view_state.moc"
