// The library file, loading, edits and deletion, on real files in a temporary folder.

#include "core/json.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_library_writer.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "support/fake_audio_input.h"
#include "support/fake_clock.h"
#include "support/file_bytes.h"
#include "support/task_probe.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Each call draws a new id and names the audio file after it, so several samples can share one
// library without clashing. Tests that need a fixed id or name overwrite the field.
MeetingRecord sample(const QString &title = QStringLiteral("Weekly sync"))
{
    MeetingRecord r;
    r.id = QUuid::createUuid();
    r.title = title;
    // Ends in 123 milliseconds, so a date cut to whole seconds would fail the comparisons.
    r.createdAt = QDateTime::fromMSecsSinceEpoch(1765000000123, Qt::UTC);
    r.duration = 12.5;
    r.transcript = QStringLiteral("[00:00:00] Hello.\n[00:00:04] We ship on Friday.");
    r.notes = QStringLiteral("mine");
    r.audioFilename = r.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    r.generatedNotes = QStringLiteral("## Decisions\n- We ship.");
    // Set explicitly because decoding takes a missing member as true. An encoder that left it out
    // would therefore be noticed in a round trip.
    r.titleWasEdited = false;
    return r;
}

// Gives the nine permission bits, or -1 when stat() fails, which equals no real mode and so fails
// the comparison. stat() follows links, so the mode is that of the target.
int mode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// True only when the call throws E with exactly the expected case. Another case, another exception
// type and no exception at all give false, so a refusal for the wrong reason does not pass.
template <typename E>
bool throwsCase(const std::function<void()> &call, typename E::Case expected)
{
    try {
        call();
    } catch (const E &error) {
        return error.errorCase() == expected;
    } catch (...) {
        return false;
    }
    return false;
}

} // namespace

class TestMeetingLibrary : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Stores keep a pointer to this clock. They are locals of the tests, so the fixture's clock
    // outlives them.
    FakeClock m_clock;

    QString folder() const { return m_dir.filePath(QStringLiteral("Meetings")); }
    QString libraryPath() const { return folder() + QStringLiteral("/meetings.json"); }
    // Does not wait for loading. Tests with small libraries look at the result straight away,
    // while those with an oversized or unusual library wait for isLoading() to become false.
    std::unique_ptr<MeetingStore> makeStore()
    {
        auto recorder = std::make_unique<MeetingRecorder>([] { return std::make_unique<FakeAudioInput>(); });
        return std::make_unique<MeetingStore>(folder(), std::move(recorder), std::chrono::seconds(7200), &m_clock);
    }

private slots:
    // Leaves no folder at all, so each test decides what the store finds: nothing, a prepared
    // library, or something else in its place. Files beside the folder, directly in m_dir, are not
    // removed.
    void init() { QDir(folder()).removeRecursively(); }

    void roundTripKeepsEveryField()
    {
        // The second title holds non-ASCII letters, quotes and a line break, which exercise both
        // UTF-8 and JSON escaping.
        QList<MeetingRecord> records{sample(), sample(QStringLiteral("Ünïcode \"quoted\"\nline"))};
        // Dates are stored as seconds since the start of 2001, so this one becomes 786692800.001.
        // Reading it back must round to the very same millisecond, not cut down to the one before.
        records[1].createdAt = QDateTime::fromMSecsSinceEpoch(1765000000001, Qt::UTC);
        records[1].titleWasEdited = true;
        records[1].transcriptIncomplete = true;
        records[1].duration = 0;
        QCOMPARE(MeetingRecord::decodeLibrary(MeetingRecord::encodeLibrary(records)), records);
        QCOMPARE(MeetingRecord::encodeLibrary({}), QByteArray("[]"));
        QCOMPARE(MeetingRecord::decodeLibrary("[]"), QList<MeetingRecord>());
    }

    void encodingIsCompactOrderedAndUpperCase()
    {
        MeetingRecord r = sample();
        // Given in lower case, while the expected text below has it in upper case.
        r.id = QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
        // Ten and a half seconds into 2001 in UTC, the point dates are counted from, so it must be
        // written as 10.5.
        r.createdAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10, 500), Qt::UTC);
        r.duration = 3;
        r.transcript = QStringLiteral("a\nb");
        const QByteArray json = MeetingRecord::encodeLibrary({r});
        // The expected text stops at the audio file name, whose value still comes from the random
        // id that sample() drew. The rest of the record is checked from its end.
        QVERIFY2(json.startsWith("[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"title\":\"Weekly sync\","
                                 "\"createdAt\":10.5,\"duration\":3,\"transcript\":\"a\\nb\",\"notes\":\"mine\","
                                 "\"audioFilename\":"),
                 json.constData());
        QVERIFY(json.endsWith(",\"generatedNotes\":\"## Decisions\\n- We ship.\",\"titleWasEdited\":false}]"));
        // A partial transcript adds one member at the end; complete ones read as before.
        r.transcriptIncomplete = true;
        QVERIFY(
            MeetingRecord::encodeLibrary({r}).endsWith(",\"titleWasEdited\":false,\"transcriptIncomplete\":true}]"));
        // Compact means no space outside the values. The title has one space and the notes have
        // three, so four are expected in all. The variable json still holds the encoding made
        // before the transcript was marked partial.
        QVERIFY(!json.contains(' ') || json.count(' ') == QByteArray("Weekly sync## Decisions- We ship.").count(' '));
    }

    void decodingRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        // The head ends just before the duration and the tail just before the closing brace, so a
        // row can leave out or replace the duration, or add members at the end.
        const QByteArray head = R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"T","createdAt":1.25,)";
        const QByteArray tail = R"("transcript":"","notes":"","audioFilename":"a.caf")";
        QTest::newRow("all nine") << "[" + head + R"("duration":2,)" + tail
                + R"(,"generatedNotes":"x","titleWasEdited":false})"
                + "]" << true;
        QTest::newRow("optional two missing") << "[" + head + R"("duration":2,)" + tail + "}]" << true;
        // A null is accepted for the two optional members and means the same as leaving them out.
        // For a required member such as the duration it is an error.
        QTest::newRow("optional two null")
            << "[" + head + R"("duration":2,)" + tail + R"(,"generatedNotes":null,"titleWasEdited":null})" + "]"
            << true;
        // Members the decoder does not know are passed over, so an additional field does not make
        // a library unreadable.
        QTest::newRow("unknown member") << "[" + head + R"("duration":2,"extra":[1],)" + tail + "}]" << true;
        QTest::newRow("duration missing") << "[" + head + tail + "}]" << false;
        QTest::newRow("duration null") << "[" + head + R"("duration":null,)" + tail + "}]" << false;
        QTest::newRow("createdAt as text")
            << QByteArray(R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"T","createdAt":"1","duration":2,)")
                + tail + "}]"
            << false;
        QTest::newRow("bad uuid") << QByteArray(R"([{"id":"nope","title":"T","createdAt":1,"duration":2,)") + tail
                + "}]" << false;
        QTest::newRow("title number")
            << QByteArray(R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":5,"createdAt":1,"duration":2,)")
                + tail + "}]"
            << false;
        QTest::newRow("generatedNotes wrong type")
            << "[" + head + R"("duration":2,)" + tail + R"(,"generatedNotes":3})" + "]" << false;
        QTest::newRow("object not array") << QByteArray("{}") << false;
        QTest::newRow("not json") << QByteArray("[{") << false;
        // An empty file is damage, not an empty library, which is written as "[]". A missing file
        // is the case that counts as empty.
        QTest::newRow("empty file") << QByteArray("") << false;
        // A single bad element rejects the whole library. Skipping it would let the next save drop
        // that meeting from the file for good.
        QTest::newRow("one bad record among good") << "[" + head + R"("duration":2,)" + tail + "},5]" << false;
    }

    void decodingRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        bool ok = true;
        QList<MeetingRecord> records;
        try {
            records = MeetingRecord::decodeLibrary(json);
        } catch (const std::exception &) {
            ok = false;
        }
        QCOMPARE(ok, readable);
        // The row with generatedNotes "x" is left out because it sets both optional members
        // itself. In the other readable rows they are missing or null, so the defaults must
        // appear: no generated notes, and a title that counts as edited.
        if (readable && !json.contains("generatedNotes\":\"x")) {
            QCOMPARE(records.first().generatedNotes, QString());
            QCOMPARE(records.first().titleWasEdited, true);
            QCOMPARE(records.first().transcriptIncomplete, false);
            QCOMPARE(records.first().id, QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}")));
        }
    }

    void damagedNumbersNeverReachConversions()
    {
        MeetingRecord r = sample();
        // Converting NaN, infinity or a value out of range to an integer is undefined in C++, so
        // wholeSeconds() has to bound the number first. The upper limit checked here is 4000 days,
        // or 345600000 seconds.
        for (double d : {std::nan(""), -5.0, 1e300, std::numeric_limits<double>::infinity()}) {
            r.duration = d;
            QVERIFY(r.wholeSeconds() >= 0);
            QVERIFY(r.wholeSeconds() <= qint64(400) * 24 * 3600 * 10);
        }
        r.duration = std::nan("");
        // JSON has no way to write NaN, so encoding must throw before a file that cannot be read
        // back is produced.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, MeetingRecord::encodeLibrary({r}));
    }

    void creationMakesAPrivateFolderAndLoadsInFileOrder()
    {
        QDir().mkpath(folder());
        // In Qt's flags this gives owner, group and others every right, so the 0700 found below
        // must come from the store, which tightens a folder that already exists.
        QFile::setPermissions(folder(), QFileDevice::Permissions(0x7777));
        // B stands before A, so a store that sorted by title would fail the comparison.
        const QList<MeetingRecord> records{sample(QStringLiteral("B")), sample(QStringLiteral("A"))};
        putFile(libraryPath(), MeetingRecord::encodeLibrary(records));
        auto store = makeStore();
        QCOMPARE(mode(folder()), 0700);
        QCOMPARE(store->meetings(), records);
        QVERIFY(!store->loadFailure());
        QVERIFY(!store->errorMessage());
    }

    void missingLibraryIsEmptyWithoutError()
    {
        auto store = makeStore();
        QVERIFY(store->meetings().isEmpty());
        QVERIFY(!store->errorMessage());
        // Opening a store writes no library file; the file first appears with a save.
        QVERIFY(!QFileInfo::exists(libraryPath()));
    }

    void unreadableLibraryRefusesEveryChangeAndIsKept()
    {
        QDir().mkpath(folder());
        // This is valid JSON, but the id is a number and the other members are missing, so it is
        // the decoder that refuses it and not the parser.
        putFile(libraryPath(), "[{\"id\":1}]");
        auto store = makeStore();
        QVERIFY(store->loadFailure());
        QVERIFY(store->meetings().isEmpty());
        QCOMPARE(*store->errorMessage(),
                 QStringLiteral("Meeting library could not be loaded: The data couldn't be read because it isn't in "
                                "the correct format."));
        const MeetingRecord r = sample();
        // The returned task is not awaited, so the refusal has to be thrown by the call itself.
        // Only a failure to write arrives through the task.
        QVERIFY(throwsCase<MeetingError>([&] { store->updateMeeting(r); }, MeetingError::damagedLibrary));
        QVERIFY(throwsCase<MeetingError>([&] { TaskProbe<void>::result(store->deleteMeeting(r)); },
                                         MeetingError::damagedLibrary));
        QCOMPARE(fileContents(libraryPath()), QByteArray("[{\"id\":1}]"));
    }

    void saveWritesAtomicallyPrivatelyAndPublishes()
    {
        auto store = makeStore();
        QSignalSpy changed(store.get(), &MeetingStore::meetingsChanged);
        const QList<MeetingRecord> records{sample()};
        TaskProbe<void>::result(store->saveLibrary(records));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store->meetings(), records);
        QCOMPARE(fileContents(libraryPath()), MeetingRecord::encodeLibrary(records));
        QCOMPARE(mode(libraryPath()), 0600);
        // Hidden files are listed too, because temporary files start with a dot and one left
        // behind would otherwise go unseen.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("meetings.json")});
        // Saving an empty list writes "[]" and keeps the file.
        TaskProbe<void>::result(store->saveLibrary({}));
        QCOMPARE(fileContents(libraryPath()), QByteArray("[]"));
    }

    void saveLeavesAForeignTemporaryFileAlone()
    {
        auto store = makeStore();
        // Has the form of a temporary file's name but belongs to no save of this store. A save
        // must neither reuse it nor clear it away.
        const QString stale = folder() + QStringLiteral("/.meetings-0F8FAD5B-D9CB-469F-A165-70867728950E.tmp");
        putFile(stale, "left by a crash");
        TaskProbe<void>::result(store->saveLibrary({sample()}));
        QCOMPARE(fileContents(stale), QByteArray("left by a crash"));
    }

    // A failed save touches nothing on disk, says so, and keeps the change for the next write.
    void failedRenameLeavesEverythingAsItWas()
    {
        auto store = makeStore();
        // A non-empty folder where the library should go: the rename cannot replace it.
        QDir().mkpath(libraryPath() + QStringLiteral("/occupied"));
        const QList<MeetingRecord> records{sample()};
        // Set only by a PosixError carrying EIO. With no exception it stays false, and an
        // exception of another type leaves the test and fails it.
        bool eio = false;
        try {
            TaskProbe<void>::result(store->saveLibrary(records));
        } catch (const PosixError &error) {
            eio = error.code() == EIO;
        }
        QVERIFY(eio);
        QCOMPARE(*store->errorMessage(), meetingErrorDescription(PosixError(EIO)));
        QVERIFY(QFileInfo(libraryPath()).isDir());
        // The list is empty because the library's path is a folder here and the temporary file was
        // removed after the failed rename.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        // saveLibrary() keeps the new records in memory although the write failed, unlike
        // updateMeeting(), which takes a failed edit back. The pending write is what later brings
        // the disk level with the store.
        QCOMPARE(store->meetings(), records);
        QVERIFY(store->libraryWriter().hasPending());

        QDir(libraryPath()).removeRecursively();
        // No new change is made: the flush alone must write what the failed save left pending.
        TaskProbe<void>::result(store->flushLibrary());
        QCOMPARE(fileContents(libraryPath()), MeetingRecord::encodeLibrary(records));
    }

    // Far beyond a library Vantelo writes (over a thousand hour-long meetings): refused at once,
    // left as it is, and every change refused, instead of minutes of reading and gigabytes.
    void aLibraryBeyondItsLimitIsRefusedAndLeftAsItIs()
    {
        QVERIFY(QDir().mkpath(folder()));
        {
            // The inner block closes the file before the store opens it. Growing it with resize()
            // writes no contents, so on file systems with sparse files it takes hardly any disk
            // space. One byte over the limit is the smallest size to be refused.
            QFile file(libraryPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(MeetingStore::librarySizeLimit + 1));
        }
        // Compared at the end along with the size, since a rewrite could leave the size as it was.
        const QDateTime before = QFileInfo(libraryPath()).lastModified();
        auto store = makeStore();
        QVERIFY(QTest::qWaitFor([&] { return !store->isLoading(); }, 30000));
        QVERIFY(store->loadFailure());
        QVERIFY(store->meetings().isEmpty());
        // A missing message becomes an empty text, so the checks below fail with a readable result
        // instead of reading an empty optional.
        const QString message = store->errorMessage().value_or(QString());
        QVERIFY2(message.startsWith(QStringLiteral("Meeting library could not be loaded: ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("far larger than any library Vantelo writes")), qPrintable(message));
        QCOMPARE(QFileInfo(libraryPath()).size(), MeetingStore::librarySizeLimit + 1);
        QCOMPARE(QFileInfo(libraryPath()).lastModified(), before);
    }

    // A library that is no file (a named pipe nobody writes, a link to a device that never ends, a
    // folder) is neither read nor waited on: refused at once and left as it is.
    void aLibraryThatIsNoFileIsRefusedAtOnce_data()
    {
        // For the link row the kind is also the link's target, used as it stands in the last
        // branch of the test.
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to /dev/zero") << "/dev/zero";
        QTest::newRow("folder") << "folder";
    }
    void aLibraryThatIsNoFileIsRefusedAtOnce()
    {
        QFETCH(QString, kind);
        QVERIFY(QDir().mkpath(folder()));
        if (kind == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(libraryPath()).constData(), 0600) == 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(libraryPath()));
        else
            QVERIFY(QFile::link(kind, libraryPath()));
        // Opening a pipe for reading normally blocks until someone writes, and reading /dev/zero
        // never reaches an end. The store therefore has to look at what kind of entry this is
        // before it reads, or the wait below runs out.
        auto store = makeStore();
        QVERIFY(QTest::qWaitFor([&] { return !store->isLoading(); }, 30000));
        QVERIFY(store->loadFailure());
        QVERIFY(store->meetings().isEmpty());
        const QString message = store->errorMessage().value_or(QString());
        QVERIFY2(message.contains(QStringLiteral("is not a file Vantelo can read")), qPrintable(message));
        // exists() follows a link to its target, so the second half accepts a link that is still
        // there even if its target cannot be reached.
        QVERIFY(QFileInfo::exists(libraryPath()) || QFileInfo(libraryPath()).isSymLink());
    }

    // Without the right to make its folder there is no library to read: none is shown, without
    // a word of one that could not be read, and the meetings say why nothing can be saved.
    void aDataFolderThatCannotBeWrittenIsNamed()
    {
        const QString parent = QFileInfo(folder()).absolutePath();
        QDir(folder()).removeRecursively();
        // Without write permission on the parent, the store cannot create its own folder inside
        // it.
        QVERIFY(QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // A privileged user can write regardless of the mode, so the case cannot be set up. The
        // permissions are put back before the skip, because the other tests share this parent.
        if (::access(QFile::encodeName(parent).constData(), W_OK) == 0) {
            QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("running with privileges that ignore folder permissions");
        }
        auto store = makeStore();
        // Restored before the checks, since a failing check returns at once and would leave the
        // parent read-only for the tests that follow.
        QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!store->loadFailure());
        QVERIFY(store->meetings().isEmpty());
        // The message names the parent, which is the folder that exists and lacks the permission,
        // not the one that could not be made.
        QCOMPARE(store->errorMessage(),
                 std::optional(QStringLiteral("Meetings cannot be saved: the data folder %1 cannot be written")
                                   .arg(QDir::toNativeSeparators(parent))));
    }

    void failedOpenThrowsEioAndCreatesNothing()
    {
        // The store comes first so that it can create its folder; only afterwards is writing there
        // forbidden. This makes the save fail at creating its temporary file, not at the rename.
        auto store = makeStore();
        QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (::access(QFile::encodeName(folder()).constData(), W_OK) == 0)
            QSKIP("running with privileges that ignore folder permissions");
        QVERIFY_THROWS_EXCEPTION(PosixError, TaskProbe<void>::result(store->saveLibrary({sample()})));
        QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(store->libraryWriter().hasPending());
    }

    void editsTakeTitleAndNotesOnly()
    {
        auto store = makeStore();
        const MeetingRecord stored = sample();
        TaskProbe<void>::result(store->saveLibrary({stored}));

        // The id, creation date and audio file name stay as stored, so the edit is accepted. The
        // changed transcript and duration are silently ignored, not refused.
        MeetingRecord edit = stored;
        edit.notes = QStringLiteral("new private notes");
        edit.transcript = QStringLiteral("forged");
        edit.duration = 99;
        TaskProbe<void>::result(store->updateMeeting(edit));
        QCOMPARE(store->meetings()[0].notes, QStringLiteral("new private notes"));
        QCOMPARE(store->meetings()[0].transcript, stored.transcript);
        QCOMPARE(store->meetings()[0].duration, stored.duration);
        // Changing the notes alone must not mark the title as edited.
        QCOMPARE(store->meetings()[0].titleWasEdited, false);

        edit.title = QStringLiteral("Renamed");
        TaskProbe<void>::result(store->updateMeeting(edit));
        QCOMPARE(store->meetings()[0].titleWasEdited, true);
        // Going back to the first title does not clear the mark: once a title has been edited, it
        // stays so.
        edit.title = stored.title;
        TaskProbe<void>::result(store->updateMeeting(edit));
        QCOMPARE(store->meetings()[0].title, stored.title);
        QCOMPARE(store->meetings()[0].titleWasEdited, true);

        // Survives a restart.
        store.reset();
        store = makeStore();
        QCOMPARE(store->meetings()[0].notes, QStringLiteral("new private notes"));
    }

    void editsOfAnotherMeetingAreRefused_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("unknown id") << 0;
        // A single millisecond is enough to refuse the edit, so the stored date has to survive
        // encoding exactly.
        QTest::newRow("creation date one millisecond off") << 1;
        QTest::newRow("audio file name") << 2;
    }

    void editsOfAnotherMeetingAreRefused()
    {
        QFETCH(int, change);
        auto store = makeStore();
        const MeetingRecord stored = sample();
        TaskProbe<void>::result(store->saveLibrary({stored}));
        const QByteArray before = fileContents(libraryPath());
        MeetingRecord edit = stored;
        // A changed title would be accepted by itself, so the refusal can only come from the
        // identity field altered below.
        edit.title = QStringLiteral("x");
        if (change == 0)
            edit.id = QUuid::createUuid();
        else if (change == 1)
            edit.createdAt = edit.createdAt.addMSecs(1);
        else
            edit.audioFilename = QStringLiteral("other.caf");
        QVERIFY(throwsCase<MeetingError>([&] { store->updateMeeting(edit); }, MeetingError::invalidRecord));
        QCOMPARE(fileContents(libraryPath()), before);
        QCOMPARE(MeetingError(MeetingError::invalidRecord).localizedDescription(),
                 QStringLiteral("This meeting cannot be changed."));
    }

    void deletionRemovesTheRecordAndItsAudio()
    {
        auto store = makeStore();
        const MeetingRecord a = sample(QStringLiteral("A"));
        const MeetingRecord b = sample(QStringLiteral("B"));
        TaskProbe<void>::result(store->saveLibrary({a, b}));
        putFile(store->audioFilePath(a), "audio a");
        putFile(store->audioFilePath(b), "audio b");
        TaskProbe<void>::result(store->deleteMeeting(a));
        QCOMPARE(store->meetings(), QList<MeetingRecord>{b});
        QVERIFY(!QFileInfo::exists(store->audioFilePath(a)));
        QCOMPARE(fileContents(store->audioFilePath(b)), QByteArray("audio b"));
        // The record is already gone, and deleting it again is answered with busy and not with an
        // error of its own.
        QVERIFY(
            throwsCase<MeetingError>([&] { TaskProbe<void>::result(store->deleteMeeting(a)); }, MeetingError::busy));
    }

    void deletionUsesTheStoredFileNameOnly()
    {
        auto store = makeStore();
        const MeetingRecord a = sample(QStringLiteral("A"));
        TaskProbe<void>::result(store->saveLibrary({a, sample(QStringLiteral("B"))}));
        putFile(store->audioFilePath(a), "audio a");
        MeetingRecord forged = a;
        // If the store trusted the name passed in, this deletion would remove the library itself.
        // The record is found by its id, and the stored name decides which file goes.
        // updateMeeting(), in contrast, refuses a record whose audio name differs.
        forged.audioFilename = QStringLiteral("meetings.json");
        TaskProbe<void>::result(store->deleteMeeting(forged));
        QVERIFY(!QFileInfo::exists(store->audioFilePath(a)));
        QCOMPARE(store->meetings().size(), 1);
        QVERIFY(QFileInfo::exists(libraryPath()));
    }

    void deletionNeverRemovesReservedNamesFoldersOrLinkTargets_data()
    {
        QTest::addColumn<QString>("audioName");
        QTest::addColumn<int>("kind"); // 0 nothing, 1 folder, 2 link to an outside file
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("dot") << QStringLiteral(".") << 0;
        QTest::newRow("dot dot") << QStringLiteral("..") << 0;
        QTest::newRow("library") << QStringLiteral("meetings.json") << 0;
        QTest::newRow("temporary") << QStringLiteral(".meetings-ABC.tmp") << 0;
        // Resolves to the library by leaving the folder and entering it again, so comparing the
        // plain name with "meetings.json" would not catch it.
        QTest::newRow("path into library") << QStringLiteral("../Meetings/meetings.json") << 0;
        QTest::newRow("folder") << QStringLiteral("inner") << 1;
        QTest::newRow("link") << QStringLiteral("link.caf") << 2;
    }

    void deletionNeverRemovesReservedNamesFoldersOrLinkTargets()
    {
        QFETCH(QString, audioName);
        QFETCH(int, kind);
        auto store = makeStore();
        MeetingRecord r = sample();
        r.audioFilename = audioName;
        MeetingRecord other = sample(QStringLiteral("other"));
        TaskProbe<void>::result(store->saveLibrary({r, other}));
        const QString outside = m_dir.filePath(QStringLiteral("outside.caf"));
        putFile(outside, "keep");
        if (kind == 1)
            QDir().mkpath(folder() + QStringLiteral("/inner"));
        if (kind == 2)
            QFile::link(outside, folder() + QStringLiteral("/link.caf"));
        // Any exception counts, because the kind of refusal may differ from row to row. What
        // matters is what is left afterwards.
        bool threw = false;
        try {
            TaskProbe<void>::result(store->deleteMeeting(r));
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
        // The record is removed even though its audio name was refused. Otherwise a meeting with
        // such a name could never be deleted.
        QCOMPARE(store->meetings(), QList<MeetingRecord>{other});
        QVERIFY(QFileInfo(libraryPath()).isFile());
        QCOMPARE(fileContents(outside), QByteArray("keep"));
        if (kind == 1)
            QVERIFY(QFileInfo(folder() + QStringLiteral("/inner")).isDir());
        // The link itself stays as well, not only the file it points to.
        if (kind == 2)
            QVERIFY(QFileInfo(folder() + QStringLiteral("/link.caf")).isSymLink());
    }

    void deletingAMeetingWhoseAudioIsGoneThrowsAfterRemovingIt()
    {
        auto store = makeStore();
        const MeetingRecord a = sample();
        TaskProbe<void>::result(store->saveLibrary({a}));
        bool enoent = false;
        try {
            TaskProbe<void>::result(store->deleteMeeting(a));
        } catch (const PosixError &error) {
            // The record is removed first and the audio after it, so a missing file is noticed
            // only once the meeting is gone. An exception from deleteMeeting() therefore does not
            // prove that the record is still there, whereas a failed write of the library does put
            // it back.
            enoent = error.code() == ENOENT;
        }
        QVERIFY(enoent);
        QVERIFY(store->meetings().isEmpty());
    }

    void deletionIsRefusedWhileTheLibraryWorks()
    {
        auto store = makeStore();
        const MeetingRecord a = sample();
        TaskProbe<void>::result(store->saveLibrary({a}));
        // The states are set directly, one at a time, so each is shown to block the deletion alone
        // without running a real transcription or notes.
        store->setTranscribing(true);
        QVERIFY(
            throwsCase<MeetingError>([&] { TaskProbe<void>::result(store->deleteMeeting(a)); }, MeetingError::busy));
        store->setTranscribing(false);
        store->setFinalizing(true);
        QVERIFY(
            throwsCase<MeetingError>([&] { TaskProbe<void>::result(store->deleteMeeting(a)); }, MeetingError::busy));
        store->setFinalizing(false);
        store->setNotesGenerationID(QUuid::createUuid());
        QVERIFY(
            throwsCase<MeetingError>([&] { TaskProbe<void>::result(store->deleteMeeting(a)); }, MeetingError::busy));
        QCOMPARE(store->meetings().size(), 1);
    }

    void errorTextsNeverDoubleTheFullStop()
    {
        // The description already ends in a full stop, so only a space follows it. "Input/output
        // error" below has none and gets one before the advice.
        QCOMPARE(
            joinDescription(QStringLiteral("Notes failed: "),
                            QStringLiteral("This meeting has no transcript to summarize."),
                            QStringLiteral("Try creating the notes again.")),
            QStringLiteral("Notes failed: This meeting has no transcript to summarize. Try creating the notes again."));
        QCOMPARE(joinDescription(QStringLiteral("A: "), QStringLiteral("Input/output error"), QStringLiteral("B")),
                 QStringLiteral("A: Input/output error. B"));
        // what() must give the system's own text for the code, which is what the descriptions
        // shown to the user are compared with.
        QCOMPARE(QString::fromUtf8(PosixError(EIO).what()), QString::fromUtf8(std::strerror(EIO)));
    }
};

// A core application is enough here: the tests wait on tasks and signals but show no window.
QTEST_GUILESS_MAIN(TestMeetingLibrary)
#include "test_meeting_library.moc"
