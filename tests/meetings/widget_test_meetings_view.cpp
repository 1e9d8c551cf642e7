// The meetings window against the real meeting store and its operations on a temporary data
// folder: the draft rules, the consent and delete dialogs, the controls' states against the
// store's flags, exported notes bytes and playback. Only the player and the file manager are
// doubles (there is no sound device or file manager here).
#include "meeting_audio_fixtures.h"
#include "meetings/meeting_deletion.h"
#include "meetings/meeting_disclosure.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_export_file.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_notes_export.h"
#include "meetings/meeting_operations.h"
#include "meetings/meeting_playback.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_alert.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meetings_consent_dialog.h"
#include "meetings/ui/meetings_sidebar.h"
#include "meetings/ui/meetings_view.h"
#include "meetings/ui/transcript_text_view.h"
#include "platform/audio_file_player.h"
#include "settings/defaults_file.h"
#include "support/fake_audio_input.h"
#include "support/fake_file_manager.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/meetings_harness.h"
#include "support/task_probe.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/layout_audit.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <atomic>

namespace {

class FakePlayer : public AudioFilePlayer {
public:
    static inline QStringList opened;
    static inline std::optional<QString> openFailure;
    static inline bool refusePlay = false;
    static inline FakePlayer *last = nullptr;
    bool playing = false;

    FakePlayer() { last = this; }
    ~FakePlayer() override
    {
        if (last == this)
            last = nullptr;
    }
    std::optional<QString> open(const QString &path) override
    {
        opened << path;
        return openFailure;
    }
    bool play() override { return playing = !refusePlay; }
    void stop() override { playing = false; }
    void finish() { emit finished(); }
};

MeetingRecord meeting(const QString &title, const QDateTime &created, const QString &transcript = {},
                      const QString &generatedNotes = {}, double duration = 65)
{
    MeetingRecord record;
    record.id = QUuid::createUuid();
    record.title = title;
    record.createdAt = created;
    record.duration = duration;
    record.transcript = transcript;
    record.audioFilename = record.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    record.generatedNotes = generatedNotes;
    return record;
}

template <typename T>
T *child(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

bool shown(QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

// The names a screen reader meets under `iface` (skipping what is said to be invisible) that
// carry a drawn symbol instead of words.
QStringList namesWithSymbols(QAccessibleInterface *iface)
{
    static const QString symbols = QStringLiteral("\u26A0\u223F\u2261\u25CF\u25BE\u25B8\u2713");
    QStringList faults;
    if (!iface || iface->state().invisible)
        return faults;
    const QString name = iface->text(QAccessible::Name);
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return symbols.contains(c); }))
        faults << name;
    for (int i = 0; i < iface->childCount(); ++i)
        faults << namesWithSymbols(iface->child(i));
    return faults;
}

// Every control shows where the keyboard focus is, too.
LayoutAudit::Options withFocus()
{
    LayoutAudit::Options options;
    options.focus = true;
    return options;
}

} // namespace

class WidgetTestMeetingsView : public QObject {
    Q_OBJECT

    std::unique_ptr<MeetingsHarness> m_harness;
    std::shared_ptr<FakeFileManager> m_files;
    QTemporaryDir m_defaultsDir;
    FixedAppearance m_appearance;
    std::unique_ptr<MeetingsView> m_view;
    QStringList m_exportNames;
    QString m_exportTarget;
    std::atomic<int> m_exportsWritten = 0;
    std::atomic<int> m_exportsOnMainThread = 0;

    MeetingStore &store() { return m_harness->store(); }
    MeetingsViewState &state() { return m_view->state(); }
    QString defaultsPath() const { return m_defaultsDir.filePath(QStringLiteral("defaults.conf")); }

    // A window on a library of these meetings (newest first), shown.
    void open(const QList<MeetingRecord> &records)
    {
        TaskProbe<void>::result(store().saveLibrary(records));
        MeetingsViewServices services;
        services.makePlayer = [] { return std::make_unique<FakePlayer>(); };
        services.fileManager = m_files;
        services.defaultsPath = defaultsPath();
        services.writeExportFile = [this](const QString &path, const QString &text) {
            if (QThread::currentThread() == qApp->thread())
                ++m_exportsOnMainThread;
            auto failure = writeMeetingExportFile(path, text);
            ++m_exportsWritten;
            return failure;
        };
        m_view = std::make_unique<MeetingsView>(m_harness->operations(), store(), &m_appearance, services);
        m_view->chooseImportFile = [] { return QString(); };
        m_view->chooseExportFile = [this](const QString &name, bool) {
            m_exportNames << name;
            return m_exportTarget;
        };
        m_view->resize(1000, 720);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        settle();
    }

    void settle() { MeetingsHarness::settle(4); }

    void typeTitle(const QString &text)
    {
        auto *field = child<QLineEdit>(m_view.get(), QStringLiteral("titleField"));
        // Typed as a user would, except for control characters that have no key.
        if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\t'))) {
            field->setText(text);
            emit field->textEdited(text);
        } else {
            field->selectAll();
            QTest::keyClicks(field, text);
        }
        settle();
    }

    void clickRow(int index)
    {
        const auto rows = m_view->findChildren<QFrame *>(QStringLiteral("libraryRow"));
        QList<QFrame *> visible;
        for (QFrame *row : rows) {
            if (row->isVisibleTo(m_view.get()))
                visible << row;
        }
        std::sort(visible.begin(), visible.end(), [](QFrame *a, QFrame *b) { return a->y() < b->y(); });
        QVERIFY(index < visible.size());
        QTest::mouseClick(visible.at(index), Qt::LeftButton);
        settle();
    }

    QPushButton *button(const QString &name) { return child<QPushButton>(m_view.get(), name); }

    // Stops a recording from the window; the store's waits run on the harness's clock.
    bool stopFromWindow()
    {
        QTest::mouseClick(button(QStringLiteral("stopRecording")), Qt::LeftButton);
        return MeetingsHarness::waitFor([&] {
            m_harness->clock.advance(std::chrono::milliseconds(500));
            return !store().isRecording() && !store().isFinalizing();
        });
    }

private slots:
    void init()
    {
        m_harness = std::make_unique<MeetingsHarness>();
        m_files = std::make_shared<FakeFileManager>();
        QFile::remove(defaultsPath());
        FakePlayer::opened.clear();
        FakePlayer::openFailure.reset();
        FakePlayer::refusePlay = false;
        m_exportNames.clear();
        m_exportTarget.clear();
    }

    void cleanup()
    {
        m_view.reset();
        m_harness.reset();
        m_appearance.dark = false;
    }

    void longImportShowsProgressAndCancelsFromTheWindow()
    {
        open({});
        // Two minutes of tone: four parts; the second one is held until the cancel.
        const QString source = m_defaultsDir.filePath(QStringLiteral("Long call.wav"));
        QVERIFY(MeetingAudioFixtures::writeWav(source, 16000, 1, 16000 * 120, [](qint64 f, int) {
            return float(0.2 * std::sin(2 * M_PI * 200 * double(f) / 16000));
        }));
        m_harness->speech->queueText(QStringLiteral("First part."));
        m_harness->speech->queueText(QStringLiteral("Second part."), true);
        m_view->chooseImportFile = [source] { return source; };
        QVERIFY(!shown(button(QStringLiteral("cancelTranscription"))));
        QTest::mouseClick(button(QStringLiteral("importAudio")), Qt::LeftButton);
        QVERIFY(MeetingsHarness::waitFor([&] { return m_harness->speech->held() == 1; }));
        settle();
        QCOMPARE(child<QLabel>(m_view.get(), QStringLiteral("transcriptionStatus"))->text(),
                 QStringLiteral("Transcribing audio: 1 of 4 parts done"));
        // A screen reader meets the status as a progress bar with the share done as its value.
        QAccessibleInterface *status
            = QAccessible::queryAccessibleInterface(child<QLabel>(m_view.get(), QStringLiteral("transcriptionStatus")));
        QCOMPARE(status->role(), QAccessible::ProgressBar);
        QCOMPARE(status->text(QAccessible::Name), QStringLiteral("Transcription status"));
        QCOMPARE(status->text(QAccessible::Description), QStringLiteral("Transcribing audio: 1 of 4 parts done"));
        QTRY_COMPARE(status->valueInterface()->currentValue().toDouble(), 25.0);
        QVERIFY(shown(button(QStringLiteral("cancelTranscription"))));
        const QString screenshots = qEnvironmentVariable("VANTELO_SCREENSHOTS");
        if (!screenshots.isEmpty())
            m_view->grab().save(screenshots + QStringLiteral("/meetings-10-import-progress.png"));
        VERIFY_LAYOUT_WITH(m_view.get(), QStringLiteral("meetings-10-import-progress-light"), withFocus());

        QTest::mouseClick(button(QStringLiteral("cancelTranscription")), Qt::LeftButton);
        m_harness->speech->open();
        QVERIFY(MeetingsHarness::waitFor([&] { return !(*m_harness)->meetingOperation(); }));
        settle();
        QVERIFY(!shown(button(QStringLiteral("cancelTranscription"))));
        QCOMPARE(store().meetings().size(), 1);
        const MeetingRecord partial = store().meetings()[0];
        QCOMPARE(partial.transcript, QStringLiteral("[00:00:00] First part."));
        QVERIFY(partial.transcriptIncomplete);
        state().alert().dismiss();
        clickRow(0);
        QVERIFY(shown(child<QLabel>(m_view.get(), QStringLiteral("transcriptIncomplete"))));
        if (!screenshots.isEmpty())
            m_view->grab().save(screenshots + QStringLiteral("/meetings-11-incomplete.png"));
        VERIFY_LAYOUT_WITH(m_view.get(), QStringLiteral("meetings-11-incomplete-light"), withFocus());

        // Transcribe / Retry finishes it.
        m_harness->speech->setDefaultText(QStringLiteral("Again."));
        state().disclosure().setDetailsExpanded(true);
        settle();
        QTest::mouseClick(button(QStringLiteral("transcribeAgain")), Qt::LeftButton);
        QVERIFY(MeetingsHarness::waitFor(
            [&] { return !(*m_harness)->meetingOperation() && !store().meetings()[0].transcriptIncomplete; }));
        settle();
        QVERIFY(!shown(child<QLabel>(m_view.get(), QStringLiteral("transcriptIncomplete"))));
        QCOMPARE(store().meetings()[0].transcript.count(QLatin1Char('\n')), 3);
    }

    // The live transcript shows each line as it comes, the whole transcript so far, for as long
    // as the meeting goes on; once stopped, the meeting's transcript shows the same.
    void theLiveTranscriptShowsEachLineAsItComes()
    {
        open({});
        m_harness->speech->setDefaultText(QStringLiteral("We went through the plan."));
        TaskProbe<void>::result((*m_harness)->startMeeting());
        QVERIFY(store().isRecording());
        const QUuid live = *store().activeMeetingID();
        settle();
        auto *shownLive = child<TranscriptTextView>(m_view.get(), QStringLiteral("liveTranscript"));
        QVERIFY(shown(shownLive));
        QCOMPARE(shownLive->toPlainText(), QStringLiteral("Listening for speech\u2026"));
        for (int line = 1; line <= 6; ++line) {
            m_harness->speak(5);
            QVERIFY(MeetingsHarness::waitFor([&] {
                m_harness->clock.advance(std::chrono::milliseconds(500));
                // An empty transcript has no newline either, so it must not pass for the first line.
                const QString sofar = store().meeting(live)->transcript;
                return !sofar.isEmpty() && sofar.count(QLatin1Char('\n')) + 1 == line;
            }));
            settle();
            QCOMPARE(shownLive->toPlainText(), store().meeting(live)->transcript);
        }
        const int height = shownLive->height();
        QVERIFY(height > 0);
        QVERIFY(stopFromWindow());
        settle();
        state().disclosure().setDetailsExpanded(true);
        settle();
        auto *transcript = child<TranscriptTextView>(m_view.get(), QStringLiteral("transcript"));
        QVERIFY(shown(transcript));
        QCOMPARE(transcript->toPlainText(), store().meeting(live)->transcript);
        QVERIFY(
            transcript->toPlainText().startsWith(QStringLiteral("[00:00:00] We went through the plan.\n[00:00:05] ")));
    }

    // A recording that stopped because its file could not take more audio says so beside its
    // length.
    void aRecordingCutShortSaysSo()
    {
        MeetingRecord cut = meeting(QStringLiteral("Standup"), QDateTime::currentDateTimeUtc(),
                                    QStringLiteral("[00:00:00] Hi."), QString(), 22.72);
        cut.recordingIncomplete = true;
        const MeetingRecord whole = meeting(QStringLiteral("Retro"), QDateTime::currentDateTimeUtc().addDays(-1));
        open({cut, whole});
        clickRow(0);
        QCOMPARE(child<QLabel>(m_view.get(), QStringLiteral("audioLine"))->text(),
                 QStringLiteral("00:22 audio \u00B7 Saved on this computer \u00B7 Recording stopped early: its file "
                                "could not be written"));
        clickRow(1);
        QCOMPARE(child<QLabel>(m_view.get(), QStringLiteral("audioLine"))->text(),
                 QStringLiteral("01:05 audio \u00B7 Saved on this computer"));
    }

    // A library file that cannot be read is kept as it is, and the window says so, where it is,
    // and why Import is refused, instead of showing an empty library.
    void unreadableLibraryIsNamedNotShownAsEmpty_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void unreadableLibraryIsNamedNotShownAsEmpty()
    {
        QFETCH(bool, dark);
        m_appearance.dark = dark;
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Meetings"));
        QVERIFY(QDir().mkpath(folder));
        const QString library = folder + QStringLiteral("/meetings.json");
        putFile(library, QByteArray("[{\"id\": broken"));
        MeetingStore damaged(folder,
                             std::make_unique<MeetingRecorder>([] { return std::make_unique<FakeAudioInput>(); }),
                             std::chrono::seconds(7200));
        QVERIFY(damaged.loadFailure());
        MeetingsViewServices services;
        services.makePlayer = [] { return std::make_unique<FakePlayer>(); };
        services.fileManager = m_files;
        services.defaultsPath = defaultsPath();
        MeetingsView view(m_harness->operations(), damaged, &m_appearance, services);
        int asked = 0;
        view.chooseImportFile = [&asked] {
            ++asked;
            return QString();
        };
        view.resize(1000, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        settle();

        auto *line = child<QLabel>(&view, QStringLiteral("emptyLibrary"));
        QVERIFY(shown(line));
        QVERIFY2(line->text().contains(QStringLiteral("could not be read")), qPrintable(line->text()));
        QVERIFY(QString(line->text()).remove(QChar(0x200B)).contains(library));
        QVERIFY(!line->text().contains(QStringLiteral("Nothing here yet")));
        const QString screenshots = qEnvironmentVariable("VANTELO_SCREENSHOTS");
        const QString name = QStringLiteral("meetings-unreadable-library-") + (dark ? "dark" : "light");
        if (!screenshots.isEmpty())
            view.grab().save(screenshots + QLatin1Char('/') + name + QStringLiteral(".png"));
        VERIFY_LAYOUT_WITH(&view, name, withFocus());
        view.resize(view.minimumSize());
        settle();
        if (!screenshots.isEmpty())
            view.grab().save(screenshots + QLatin1Char('/') + name + QStringLiteral("-minimum.png"));
        VERIFY_LAYOUT_WITH(&view, name + QStringLiteral("-minimum"), withFocus());

        view.state().alert().dismiss();
        QTest::mouseClick(child<QPushButton>(&view, QStringLiteral("importAudio")), Qt::LeftButton);
        settle();
        QCOMPARE(asked, 0);
        const std::optional<QString> alert = view.state().alertMessage();
        QVERIFY(alert);
        QVERIFY2(alert->contains(QStringLiteral("cannot be read")) && alert->contains(library), qPrintable(*alert));
        if (auto *box = view.findChild<QMessageBox *>())
            box->done(QMessageBox::Ok);
        QCOMPARE(fileContents(library), QByteArray("[{\"id\": broken"));
    }

    // The copy of a file into the library can take long (or never end on a stalled share): it
    // shows its status and a Cancel that ends it at once. A finished import is the newest
    // meeting, first in the list, and is selected while its transcript comes in.
    void importComesFirstSelectedAndCancelsWhileCopying()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        open({meeting(QStringLiteral("Yesterday"), now.addDays(-1)),
              meeting(QStringLiteral("Last week"), now.addDays(-7))});
        const QUuid first = store().meetings()[0].id;
        QCOMPARE(state().selectedID(), first);
        const QString source = m_defaultsDir.filePath(QStringLiteral("Planning.wav"));
        QVERIFY(MeetingAudioFixtures::writeWav(source, 16000, 1, 16000 * 40, [](qint64 f, int) {
            return float(0.2 * std::sin(2 * M_PI * 200 * double(f) / 16000));
        }));
        m_view->chooseImportFile = [source] { return source; };

        // The import's worker is taken, as by a copy that does not get on: the import waits in it.
        QThreadPool workers;
        workers.setMaxThreadCount(1);
        store().setImportWorkersForTesting(&workers);
        QSemaphore holding;
        QSemaphore release;
        workers.start([&] {
            holding.release();
            release.acquire();
        });
        QVERIFY(holding.tryAcquire(1, 10000));
        QTest::mouseClick(button(QStringLiteral("importAudio")), Qt::LeftButton);
        QVERIFY(MeetingsHarness::waitFor([&] { return store().isImporting(); }));
        settle();
        QCOMPARE(child<QLabel>(m_view.get(), QStringLiteral("transcriptionStatus"))->text(),
                 QStringLiteral("Importing audio\u2026"));
        QVERIFY(shown(button(QStringLiteral("cancelTranscription"))));
        QCOMPARE(button(QStringLiteral("cancelTranscription"))->text(), QStringLiteral("Cancel import"));
        QVERIFY(!button(QStringLiteral("importAudio"))->isEnabled());
        const QString screenshots = qEnvironmentVariable("VANTELO_SCREENSHOTS");
        if (!screenshots.isEmpty())
            m_view->grab().save(screenshots + QStringLiteral("/meetings-09-import-copying.png"));
        VERIFY_LAYOUT_WITH(m_view.get(), QStringLiteral("meetings-09-import-copying-light"), withFocus());

        QTest::mouseClick(button(QStringLiteral("cancelTranscription")), Qt::LeftButton);
        const bool ended = MeetingsHarness::waitFor([&] { return !(*m_harness)->meetingOperation(); });
        release.release();
        QVERIFY(ended);
        QVERIFY(workers.waitForDone(10000));
        store().setImportWorkersForTesting(nullptr);
        settle();
        QVERIFY(!store().isImporting() && !shown(button(QStringLiteral("cancelTranscription"))));
        QCOMPARE(store().meetings().size(), 2);
        QCOMPARE(QDir(store().folder()).entryList(QDir::Files), QStringList{QStringLiteral("meetings.json")});
        QVERIFY(button(QStringLiteral("importAudio"))->isEnabled());
        state().alert().dismiss();

        // Again, to its end.
        m_harness->speech->queueText(QStringLiteral("First part."));
        m_harness->speech->queueText(QStringLiteral("Second part."), true);
        QTest::mouseClick(button(QStringLiteral("importAudio")), Qt::LeftButton);
        QVERIFY(MeetingsHarness::waitFor([&] { return m_harness->speech->held() == 1; }));
        settle();
        QCOMPARE(store().meetings().size(), 3);
        const MeetingRecord imported = store().meetings()[0];
        QCOMPARE(imported.title, QStringLiteral("Planning"));
        QCOMPARE(state().selectedID(), imported.id);
        QCOMPARE(child<QLineEdit>(m_view.get(), QStringLiteral("titleField"))->text(), QStringLiteral("Planning"));
        QCOMPARE(child<QLabel>(m_view.get(), QStringLiteral("transcriptionStatus"))->text(),
                 QStringLiteral("Transcribing audio: 1 of 2 parts done"));
        QCOMPARE(button(QStringLiteral("cancelTranscription"))->text(), QStringLiteral("Cancel transcription"));
        m_harness->speech->open();
        QVERIFY(MeetingsHarness::waitFor([&] { return !(*m_harness)->meetingOperation(); }));
        QCOMPARE(store().meetings()[0].id, imported.id);
        QCOMPARE(store().meetings()[0].transcript, QStringLiteral("[00:00:00] First part.\n[00:00:30] Second part."));
    }

    // An empty library says so where its rows would start, and the detail column says what to do
    // first instead of asking to select what is not there.
    void emptyLibrary()
    {
        open({});
        QVERIFY(!state().selectedID());
        QLabel *count = child<QLabel>(m_view.get(), QStringLiteral("libraryCount"));
        QCOMPARE(count->text(), QStringLiteral("0"));
        QLabel *empty = child<QLabel>(m_view.get(), QStringLiteral("emptyLibrary"));
        QVERIFY(shown(empty));
        const int headerBottom = count->mapTo(m_view.get(), QPoint(0, count->height())).y();
        const int emptyTop = empty->mapTo(m_view.get(), QPoint(0, 0)).y();
        QVERIFY2(
            emptyTop >= headerBottom && emptyTop - headerBottom <= 24,
            qPrintable(QStringLiteral("header ends at %1, the line starts at %2").arg(headerBottom).arg(emptyTop)));
        QVERIFY(shown(child<QWidget>(m_view.get(), QStringLiteral("placeholder"))));
        QLabel *hint = child<QLabel>(m_view.get(), QStringLiteral("placeholderHint"));
        QVERIFY(hint->text().contains(QStringLiteral("Record meeting")));
        QVERIFY(hint->text().contains(QStringLiteral("Import audio\u2026")));
        QVERIFY(!hint->text().contains(QStringLiteral("Select")));
        QCOMPARE(state().titleDraft(), QString());
        QCOMPARE(state().notesBaseline(), QString());
        const QString screenshots = qEnvironmentVariable("VANTELO_SCREENSHOTS");
        if (!screenshots.isEmpty())
            m_view->grab().save(screenshots + QStringLiteral("/meetings-00-empty.png"));
        VERIFY_LAYOUT(m_view.get(), QStringLiteral("meetings-00-empty-light"));
    }

    // Import started from the keyboard: while it runs the focus waits on its cancel link, never
    // on the next control down (the disclaimer link), and then moves to the meeting it brought in.
    void importHandsTheFocusToTheNewMeeting()
    {
        open({meeting(QStringLiteral("Yesterday"), QDateTime::currentDateTimeUtc().addDays(-1))});
        const QString source = m_defaultsDir.filePath(QStringLiteral("Planning.wav"));
        QVERIFY(MeetingAudioFixtures::writeWav(source, 16000, 1, 16000 * 40, [](qint64 f, int) {
            return float(0.2 * std::sin(2 * M_PI * 200 * double(f) / 16000));
        }));
        m_view->chooseImportFile = [source] { return source; };
        m_view->activateWindow();
        QApplication::setActiveWindow(m_view.get());
        QPushButton *import = button(QStringLiteral("importAudio"));
        import->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(import->hasFocus());
        QStringList focusedOnTheWay;
        const auto watch = connect(qApp, &QApplication::focusChanged, this, [&](QWidget *, QWidget *now) {
            focusedOnTheWay << (now ? now->objectName() : QStringLiteral("(none)"));
        });
        m_harness->speech->setDefaultText(QStringLiteral("Let us plan."));
        QTest::keyClick(import, Qt::Key_Space);
        QVERIFY(MeetingsHarness::waitFor(
            [&] { return store().meetings().size() == 2 && !(*m_harness)->meetingOperation(); }));
        settle();
        disconnect(watch);
        const QUuid imported = store().meetings()[0].id;
        QCOMPARE(state().selectedID(), imported);
        auto *row = qobject_cast<MeetingLibraryRow *>(QApplication::focusWidget());
        QVERIFY2(row, qPrintable(focusedOnTheWay.join(QLatin1Char(','))));
        QCOMPARE(row->meetingID(), imported);
        QVERIFY2(!focusedOnTheWay.contains(QStringLiteral("recordingDisclaimer")),
                 qPrintable(focusedOnTheWay.join(QLatin1Char(','))));
    }

    // Editing A's title, then choosing B: A's title is saved trimmed before B's drafts load;
    // coming back to a meeting with a pending draft shows the draft.
    void selectionSavesEdits()
    {
        const auto now = QDateTime::currentDateTimeUtc();
        const MeetingRecord a = meeting(QStringLiteral("Standup"), now);
        MeetingRecord b = meeting(QStringLiteral("Planning"), now.addDays(-1));
        b.notes = QStringLiteral("bring numbers");
        open({a, b});
        QCOMPARE(state().selectedID(), a.id);
        QCOMPARE(child<QLineEdit>(m_view.get(), QStringLiteral("titleField"))->text(), QStringLiteral("Standup"));
        QVERIFY(!shown(button(QStringLiteral("saveChanges"))));

        typeTitle(QStringLiteral("  Daily standup \n"));
        QVERIFY(state().hasUnsavedEdits());
        QVERIFY(shown(button(QStringLiteral("saveChanges"))));
        QVERIFY(shown(child<QLabel>(m_view.get(), QStringLiteral("unsavedChanges"))));
        QVERIFY(state().pendingDrafts().contains(a.id));

        clickRow(1);
        QCOMPARE(state().selectedID(), b.id);
        QCOMPARE(store().meeting(a.id)->title, QStringLiteral("Daily standup"));
        QVERIFY(store().meeting(a.id)->titleWasEdited);
        QVERIFY(!state().pendingDrafts().contains(a.id));
        QCOMPARE(child<QLineEdit>(m_view.get(), QStringLiteral("titleField"))->text(), QStringLiteral("Planning"));
        QCOMPARE(child<QPlainTextEdit>(m_view.get(), QStringLiteral("notesEditor"))->toPlainText(),
                 QStringLiteral("bring numbers"));
        QVERIFY(!shown(button(QStringLiteral("saveChanges"))));

        // Typing the title back to its stored text hides "Save changes"; the draft entry stays.
        typeTitle(QStringLiteral("Planning!"));
        QVERIFY(shown(button(QStringLiteral("saveChanges"))));
        typeTitle(QStringLiteral("Planning"));
        QVERIFY(!shown(button(QStringLiteral("saveChanges"))));
        QVERIFY(state().pendingDrafts().contains(b.id));
    }

    // "Save changes" saves the title trimmed and the notes as typed, and both marks go away;
    // the library changing underneath keeps typed notes and refreshes an untouched title.
    // What the window told a screen reader, oldest first (notices last some seconds).
    QStringList announced() const
    {
        QStringList names;
        for (const QWidget *notice : m_view->findChildren<QWidget *>(QStringLiteral("accessibleAnnouncement")))
            names << notice->accessibleName();
        return names;
    }

    void saveChangesAndLibraryUpdates()
    {
        const MeetingRecord a = meeting(QStringLiteral("Review"), QDateTime::currentDateTimeUtc());
        open({a});
        auto *editor = child<QPlainTextEdit>(m_view.get(), QStringLiteral("notesEditor"));
        QTest::keyClicks(editor, QStringLiteral("  follow up  "));
        settle();
        QVERIFY(shown(child<QLabel>(m_view.get(), QStringLiteral("unsavedChanges"))));
        // The line that comes and the button that goes are told, once each.
        QTRY_VERIFY2(announced().contains(QStringLiteral("Unsaved changes")),
                     qPrintable(announced().join(QLatin1String(" | "))));
        QCOMPARE(announced().count(QStringLiteral("Unsaved changes")), 1);

        // The live transcript grows and the summary renames the meeting meanwhile.
        MeetingRecord changed = *store().meeting(a.id);
        changed.title = QStringLiteral("Quarterly review");
        changed.transcript = QStringLiteral("[00:00:01] hello");
        TaskProbe<void>::result(store().saveLibrary({changed}));
        settle();
        QCOMPARE(child<QLineEdit>(m_view.get(), QStringLiteral("titleField"))->text(),
                 QStringLiteral("Quarterly review"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("  follow up  "));
        QVERIFY(shown(child<QLabel>(m_view.get(), QStringLiteral("unsavedChanges"))));

        QTest::mouseClick(button(QStringLiteral("saveChanges")), Qt::LeftButton);
        settle();
        QCOMPARE(store().meeting(a.id)->notes, QStringLiteral("  follow up  "));
        QCOMPARE(store().meeting(a.id)->transcript, QStringLiteral("[00:00:01] hello"));
        QVERIFY(!state().hasUnsavedEdits());
        QVERIFY(!shown(child<QLabel>(m_view.get(), QStringLiteral("unsavedChanges"))));
        QTRY_VERIFY2(announced().contains(QStringLiteral("Changes saved")),
                     qPrintable(announced().join(QLatin1String(" | "))));

        // A title of only spaces and newlines is saved empty; the row then says "Untitled meeting".
        typeTitle(QStringLiteral(" \t "));
        QTest::mouseClick(button(QStringLiteral("saveChanges")), Qt::LeftButton);
        settle();
        QCOMPARE(store().meeting(a.id)->title, QString());
        QCOMPARE(child<QLabel>(m_view.get(), QStringLiteral("rowTitle"))->text(), QStringLiteral("Untitled meeting"));
    }

    // A save the store refuses keeps every draft; a later commit tries again and says so again.
    void failedSaveKeepsDrafts()
    {
        const auto now = QDateTime::currentDateTimeUtc();
        const MeetingRecord a = meeting(QStringLiteral("One"), now);
        const MeetingRecord b = meeting(QStringLiteral("Two"), now.addSecs(-60));
        open({a, b});
        typeTitle(QStringLiteral("One edited"));
        // The library file cannot be replaced while a folder stands in its place.
        const QString library = QDir(store().directory()).filePath(QStringLiteral("meetings.json"));
        QVERIFY(QFile::remove(library));
        QVERIFY(QDir().mkdir(library));
        QTest::mouseClick(button(QStringLiteral("saveChanges")), Qt::LeftButton);
        // The write fails off the main thread: the edit is taken back and becomes a draft again.
        QTRY_VERIFY(state().alertMessage().has_value());
        QTRY_VERIFY(state().hasUnsavedEdits());
        settle();
        QVERIFY(m_view->alertDialog());
        const QString reason = *state().alertMessage();
        QCOMPARE(m_view->alertDialog()->informativeText(), reason);
        QCOMPARE(state().titleDraft(), QStringLiteral("One edited"));
        QCOMPARE(store().meeting(a.id)->title, QStringLiteral("One"));
        QTest::mouseClick(m_view->alertDialog()->button(QMessageBox::Ok), Qt::LeftButton);
        settle();
        QVERIFY(!state().alertMessage());

        clickRow(1);
        QTRY_COMPARE(state().alertMessage(), reason);
        QTRY_COMPARE(store().meeting(a.id)->title, QStringLiteral("One"));
        QTRY_VERIFY(state().pendingDrafts().contains(a.id));
        settle();
        m_view->alertDialog()->reject();
        settle();
        QVERIFY(!state().alertMessage());

        QVERIFY(QDir().rmdir(library));
        clickRow(0);
        QCOMPARE(child<QLineEdit>(m_view.get(), QStringLiteral("titleField"))->text(), QStringLiteral("One edited"));
        QVERIFY(shown(button(QStringLiteral("saveChanges"))));
    }

    // Record, the disclaimer link and its reset, with the consent setting in the user defaults.
    void consentPaths()
    {
        open({});
        DefaultsFile defaults(defaultsPath());
        QVERIFY(!shown(button(QStringLiteral("resetDisclaimer"))));

        QTest::mouseClick(button(QStringLiteral("recordMeeting")), Qt::LeftButton);
        settle();
        auto *dialog = qobject_cast<MeetingsConsentDialog *>(m_view->consentDialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QVERIFY(!dialog->skipToggle()->isChecked());

        // Cancel with the toggle on stores nothing.
        dialog->skipToggle()->setChecked(true);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        settle();
        QVERIFY(!m_view->consentDialog());
        QVERIFY(!defaults.boolValue(QString::fromLatin1(MeetingsViewState::consentKey)));

        // A dictation take disables the start button while the sheet is open.
        QTest::mouseClick(button(QStringLiteral("recordMeeting")), Qt::LeftButton);
        settle();
        dialog = qobject_cast<MeetingsConsentDialog *>(m_view->consentDialog());
        QVERIFY(!dialog->skipToggle()->isChecked());
        store().setTranscribing(true);
        settle();
        QVERIFY(!dialog->startButton()->isEnabled());
        store().setTranscribing(false);
        settle();
        QVERIFY(dialog->startButton()->isEnabled());

        // Toggle on and start: the setting is stored and the start reaches the meeting operations.
        dialog->skipToggle()->setChecked(true);
        QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
        settle();
        QVERIFY(!m_view->consentDialog());
        QVERIFY(defaults.boolValue(QString::fromLatin1(MeetingsViewState::consentKey)));
        QVERIFY(shown(button(QStringLiteral("resetDisclaimer"))));
        QVERIFY(MeetingsHarness::waitFor([&] { return store().isRecording() || store().errorMessage().has_value(); }));
        if (store().isRecording())
            QVERIFY(stopFromWindow());
        m_view->state().alert().dismiss();
        settle();

        // The disclaimer link opens the sheet with the stored choice; starting with it off
        // stores false again.
        QTest::mouseClick(button(QStringLiteral("recordingDisclaimer")), Qt::LeftButton);
        settle();
        dialog = qobject_cast<MeetingsConsentDialog *>(m_view->consentDialog());
        QVERIFY(dialog);
        QVERIFY(dialog->skipToggle()->isChecked());
        dialog->skipToggle()->setChecked(false);
        QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
        settle();
        QVERIFY(!defaults.boolValue(QString::fromLatin1(MeetingsViewState::consentKey), true));
        QVERIFY(MeetingsHarness::waitFor([&] { return !(*m_harness)->meetingOperation(); }));
        if (store().isRecording())
            QVERIFY(stopFromWindow());

        // Reset: the next Record asks again.
        defaults.setBool(QString::fromLatin1(MeetingsViewState::consentKey), true);
        state().resetDisclaimer();
        settle();
        QVERIFY(!shown(button(QStringLiteral("resetDisclaimer"))));
        QTest::mouseClick(button(QStringLiteral("recordMeeting")), Qt::LeftButton);
        settle();
        QVERIFY(m_view->consentDialog());
    }

    // The controls follow the store's flags: Record and Import are disabled while any meeting
    // work runs; a recording shows Stop and Pause instead of Record.
    void controlsFollowFlags_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("idle") << "" << false;
        QTest::newRow("transcribing") << "transcribing" << true;
        QTest::newRow("finalizing") << "finalizing" << true;
        QTest::newRow("notes") << "notes" << true;
        QTest::newRow("controller operation") << "operation" << true;
    }

    void controlsFollowFlags()
    {
        QFETCH(QString, flag);
        QFETCH(bool, blocked);
        const MeetingRecord a
            = meeting(QStringLiteral("A"), QDateTime::currentDateTimeUtc(), QStringLiteral("[00:00:00] hi"));
        open({a});
        if (flag == QLatin1String("transcribing"))
            store().setTranscribing(true);
        else if (flag == QLatin1String("finalizing"))
            store().setFinalizing(true);
        else if (flag == QLatin1String("notes"))
            store().setNotesGenerationID(QUuid::createUuid());
        else if (flag == QLatin1String("operation"))
            (*m_harness)->setMeetingOperation(true);
        settle();
        QCOMPARE(state().isMeetingActionBlocked(), blocked);
        QVERIFY(shown(button(QStringLiteral("recordMeeting"))));
        QCOMPARE(button(QStringLiteral("recordMeeting"))->isEnabled(), !blocked);
        QCOMPARE(button(QStringLiteral("importAudio"))->isEnabled(), !blocked);
        QCOMPARE(button(QStringLiteral("deleteMeeting"))->isEnabled(), !blocked);
        QCOMPARE(button(QStringLiteral("transcribeAgain"))->isEnabled(), !blocked);
        QCOMPARE(button(QStringLiteral("meeting-notes-regenerate"))->isEnabled(), !blocked);
        QVERIFY(button(QStringLiteral("recordingDisclaimer"))->isEnabled());
        QVERIFY(!shown(button(QStringLiteral("stopRecording"))));

        // A blocked import never opens the file dialog.
        bool asked = false;
        m_view->chooseImportFile = [&asked] {
            asked = true;
            return QString();
        };
        QTest::mouseClick(button(QStringLiteral("importAudio")), Qt::LeftButton);
        QCOMPARE(asked, !blocked);

        store().setRecording(true);
        settle();
        QVERIFY(!shown(button(QStringLiteral("recordMeeting"))));
        QVERIFY(shown(button(QStringLiteral("stopRecording"))));
        QVERIFY(button(QStringLiteral("stopRecording"))->isEnabled());
        QCOMPARE(button(QStringLiteral("pauseRecording"))->text(), QStringLiteral("Pause recording"));
        QVERIFY(!button(QStringLiteral("importAudio"))->isEnabled());
        QVERIFY(!button(QStringLiteral("playAudio"))->isEnabled());
        store().setRecording(false);
        store().setTranscribing(false);
        store().setFinalizing(false);
        store().setNotesGenerationID(std::nullopt);
        (*m_harness)->setMeetingOperation(false);
    }

    // Deleting asks first; a running operation makes the confirmation do nothing; deleting the
    // only meeting leaves the placeholder; a lost audio file is named in the alert.
    void deletion()
    {
        const auto now = QDateTime::currentDateTimeUtc();
        const MeetingRecord a = meeting(QStringLiteral("Keep"), now);
        const MeetingRecord b = meeting(QStringLiteral("Drop"), now.addSecs(-5));
        for (const MeetingRecord &record : {a, b})
            putFile(store().audioFilePath(record), "audio");
        open({a, b});
        clickRow(1);
        QTest::mouseClick(button(QStringLiteral("recordingDetailsToggle")), Qt::LeftButton);
        settle();
        QTest::mouseClick(button(QStringLiteral("deleteMeeting")), Qt::LeftButton);
        settle();
        QVERIFY(m_view->deleteDialog());
        QCOMPARE(m_view->deleteDialog()->windowModality(), Qt::WindowModal);

        // Work starts while the confirmation is open: nothing happens, no alert.
        store().setTranscribing(true);
        m_view->deleteDialog()->findChild<QPushButton *>(QStringLiteral("confirmDelete"))->click();
        settle();
        QVERIFY(store().meeting(b.id));
        QVERIFY(!state().alertMessage());
        QVERIFY(!state().showDelete());
        store().setTranscribing(false);
        settle();

        state().deletion().requestDelete();
        settle();
        m_view->deleteDialog()->findChild<QPushButton *>(QStringLiteral("confirmDelete"))->click();
        settle();
        QVERIFY(!store().meeting(b.id));
        QTRY_VERIFY(!QFile::exists(store().audioFilePath(b)));
        QCOMPARE(state().selectedID(), a.id);
        QVERIFY(!state().alertMessage());
        QTRY_VERIFY2(announced().contains(QStringLiteral("Meeting deleted")),
                     qPrintable(announced().join(QLatin1String(" | "))));

        // The audio went missing outside the program: the meeting goes, the alert says where.
        QFile::remove(store().audioFilePath(a));
        state().deletion().requestDelete();
        settle();
        m_view->deleteDialog()->findChild<QPushButton *>(QStringLiteral("confirmDelete"))->click();
        settle();
        QVERIFY(store().meetings().isEmpty());
        QVERIFY(!state().selectedID());
        QTRY_VERIFY(state().alertMessage());
        QVERIFY(state().alertMessage()->contains(store().audioFilePath(a)));
        QVERIFY(shown(child<QWidget>(m_view.get(), QStringLiteral("placeholder"))));
    }

    // Exported bytes of both formats, with an unsaved title and private notes; no notes: no
    // text, no dialog, disabled controls.
    void exportBytes()
    {
        QTemporaryDir out;
        const QDateTime created(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);
        const QString notes
            = QStringLiteral("## Overview\nWe agreed.\n\n## Action items\n- [ ] Send deck\n* Book room\n1. First\n");
        const MeetingRecord a = meeting(QStringLiteral("Plan"), created, QStringLiteral("[00:00:01] hi"), notes);
        const MeetingRecord empty = meeting(QStringLiteral("Nothing"), created.addSecs(-60),
                                            QStringLiteral("[00:00:01] hi"), QStringLiteral("  \n"));
        open({a, empty});
        typeTitle(QStringLiteral("Q3: Plan / Review?"));
        child<QPlainTextEdit>(m_view.get(), QStringLiteral("notesEditor"))->setPlainText(QStringLiteral("mine\n"));
        state().disclosure().setIncludePrivateNotes(true);
        settle();
        QVERIFY(shown(child<QLabel>(m_view.get(), QStringLiteral("privacyWarning"))));
        const QString date = MeetingFormatting::completeDateText(created);

        m_exportTarget = out.filePath(QStringLiteral("notes.md"));
        m_view->findChild<QMenu *>(QStringLiteral("shareMenu"))->actions().at(3)->trigger();
        QTRY_COMPARE(m_exportsWritten.load(), 1);
        settle();
        QCOMPARE(m_exportNames.last(), QStringLiteral("Q3 Plan Review.md"));
        QCOMPARE(
            fileContents(m_exportTarget),
            (QStringLiteral("# Q3: Plan / Review?\n\n") + date
             + QStringLiteral("\n\n## Overview\nWe agreed.\n\n## Action items\n- [ ] Send deck\n* Book room\n1. First"
                              "\n\n## My notes\n\nmine\n"))
                .toUtf8());

        m_exportTarget = out.filePath(QStringLiteral("notes.txt"));
        m_view->findChild<QMenu *>(QStringLiteral("shareMenu"))->actions().at(4)->trigger();
        QTRY_COMPARE(m_exportsWritten.load(), 2);
        settle();
        QCOMPARE(m_exportNames.last(), QStringLiteral("Q3 Plan Review.txt"));
        QCOMPARE(fileContents(m_exportTarget),
                 (QStringLiteral("Q3: Plan / Review?\n") + date
                  + QStringLiteral(
                      "\n\nOverview\nWe agreed.\n\nAction items\n\u2022 [ ] Send deck\n\u2022 Book room\n1. First"
                      "\n\nMy notes\nmine\n"))
                     .toUtf8());

        // Copy puts the Markdown text on the clipboard.
        QTest::mouseClick(button(QStringLiteral("copyNotes")), Qt::LeftButton);
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("# Q3: Plan / Review?\n\n")));

        // A write that fails is reported in the alert.
        m_exportTarget = out.filePath(QStringLiteral("missing/notes.md"));
        m_view->findChild<QMenu *>(QStringLiteral("shareMenu"))->actions().at(3)->trigger();
        QTRY_VERIFY(state().alertMessage());
        state().alert().dismiss();

        // A disk that fills up during the write (a file size limit fails the same final flush):
        // the alert tells why and the notes exported before stay whole.
        m_exportTarget = out.filePath(QStringLiteral("notes.md"));
        const QByteArray before = fileContents(m_exportTarget);
        {
            FileSizeLimit limit(32);
            m_view->findChild<QMenu *>(QStringLiteral("shareMenu"))->actions().at(3)->trigger();
            QTRY_COMPARE(m_exportsWritten.load(), 4);
        }
        QTRY_VERIFY(state().alertMessage());
        QTRY_VERIFY(m_view->alertDialog());
        QCOMPARE(m_view->alertDialog()->informativeText(), *state().alertMessage());
        QCOMPARE(fileContents(m_exportTarget), before);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("notes.md"), QStringLiteral("notes.txt")}));
        state().alert().dismiss();
        // Every write ran on a worker, never on the thread that draws the window.
        QCOMPARE(m_exportsOnMainThread.load(), 0);

        // Another meeting: "Include my notes" is off again; blank notes export nothing.
        clickRow(1);
        QVERIFY(!state().includePrivateNotes());
        QVERIFY(!button(QStringLiteral("copyNotes"))->isEnabled());
        QVERIFY(!child<QToolButton>(m_view.get(), QStringLiteral("shareNotes"))->isEnabled());
        QCOMPARE(button(QStringLiteral("meeting-notes-regenerate"))->text(), QStringLiteral("Regenerate notes"));
        const int asked = m_exportNames.size();
        m_view->findChild<QMenu *>(QStringLiteral("shareMenu"))->actions().at(3)->trigger();
        settle();
        QCOMPARE(m_exportNames.size(), asked);
        QVERIFY(!state().notesExport().exportText(*state().selectedMeeting(), true));
    }

    // Play and stop; a file that played to its end leaves the button ready to play again;
    // another selection stops the audio; a missing file tells why.
    void playback()
    {
        const auto now = QDateTime::currentDateTimeUtc();
        const MeetingRecord a = meeting(QStringLiteral("A"), now);
        MeetingRecord b = meeting(QStringLiteral("B"), now.addSecs(-9));
        b.audioFilename = QStringLiteral("../elsewhere/") + b.audioFilename;
        putFile(store().audioFilePath(a), "audio");
        open({a, b});
        state().disclosure().setDetailsExpanded(true);
        settle();
        QPushButton *play = button(QStringLiteral("playAudio"));
        QTest::mouseClick(play, Qt::LeftButton);
        settle();
        QCOMPARE(FakePlayer::opened, QStringList{store().audioFilePath(a)});
        QCOMPARE(play->text(), QStringLiteral("Stop audio"));
        FakePlayer::last->finish();
        settle();
        QCOMPARE(play->text(), QStringLiteral("Play audio"));
        QVERIFY(!state().playingID());

        QTest::mouseClick(play, Qt::LeftButton);
        settle();
        QCOMPARE(state().playingID(), a.id);
        clickRow(1);
        QVERIFY(!state().playingID());
        QVERIFY(!state().detailsExpanded());

        // Only the last component of a stored file name counts, inside the meetings folder.
        QCOMPARE(state().playback().audioPath(b),
                 QDir(store().directory()).filePath(QFileInfo(b.audioFilename).fileName()));
        state().playback().revealAudio(b);
        settle();
        QCOMPARE(state().alertMessage(), QStringLiteral("The audio file could not be found."));
        state().alert().dismiss();
        state().playback().revealAudio(a);
        QCOMPARE(m_files->shown, QStringList{store().audioFilePath(a)});

        FakePlayer::openFailure = QStringLiteral("No such file or directory");
        state().playback().playAudio(b);
        QCOMPARE(state().alertMessage(), QStringLiteral("No such file or directory"));
        QVERIFY(!state().playingID());
        state().alert().dismiss();
        FakePlayer::openFailure.reset();
        FakePlayer::refusePlay = true;
        state().playback().playAudio(a);
        QCOMPARE(state().alertMessage(), QStringLiteral("Unable to play this audio file."));
        QVERIFY(!state().playingID());
    }

    // Notes sections: six blocks fit, the seventh needs "Show all 7 items"; tasks show their
    // check state; Markdown emphasis renders; the expansion is forgotten with the selection.
    void notesSections()
    {
        QString notes = QStringLiteral("# Action items\n");
        for (int i = 1; i <= 6; ++i)
            notes += QStringLiteral("- [ ] Task %1\n").arg(i);
        notes += QStringLiteral("- [X] **Done** one\n## Overview\nPlain <b>tag</b> text\n");
        const auto now = QDateTime::currentDateTimeUtc();
        const MeetingRecord a = meeting(QStringLiteral("Notes"), now, QStringLiteral("[00:00:00] x"), notes);
        const MeetingRecord b = meeting(QStringLiteral("Other"), now.addSecs(-1));
        open({a, b});
        auto sections = m_view->findChildren<QFrame *>(QStringLiteral("notesSection"));
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections[0]->findChildren<QLabel *>(QStringLiteral("notesBlock")).size(), 6);
        auto *toggle = sections[0]->findChild<QPushButton *>(QStringLiteral("sectionToggle"));
        QCOMPARE(toggle->text(), QStringLiteral("Show all 7 items"));
        QVERIFY(!sections[1]->findChild<QPushButton *>(QStringLiteral("sectionToggle")));
        // The notes are one Tab stop that reads them in order; the next stop is the toggle.
        auto *notesStop = child<QWidget>(m_view.get(), QStringLiteral("notesSections"));
        QVERIFY(notesStop->focusPolicy() & Qt::TabFocus);
        for (QLabel *block : m_view->findChildren<QLabel *>(QStringLiteral("notesBlock")))
            QVERIFY(!(block->focusPolicy() & Qt::TabFocus));
        QAccessibleInterface *notesIface = QAccessible::queryAccessibleInterface(notesStop);
        QCOMPARE(notesIface->text(QAccessible::Name), QStringLiteral("Meeting notes"));
        QVERIFY(notesIface->state().focusable);
        QVERIFY2(
            notesIface->text(QAccessible::Description)
                .startsWith(QStringLiteral("Action items\nTask 1\nTask 2\nTask 3\nTask 4\nTask 5\nTask 6\nOverview\n")),
            qPrintable(notesIface->text(QAccessible::Description)));
        QWidget *next = notesStop->nextInFocusChain();
        while (next != notesStop && !((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(m_view.get())))
            next = next->nextInFocusChain();
        QCOMPARE(next, toggle);
        // Screen readers name a section's symbol by the section, not by the icon behind it.
        QCOMPARE(sections[0]->findChild<QLabel *>(QStringLiteral("sectionSymbol"))->accessibleName(),
                 QStringLiteral("Action items section"));
        QCOMPARE(sections[1]->findChild<QLabel *>(QStringLiteral("sectionSymbol"))->accessibleName(),
                 QStringLiteral("Overview section"));
        QCOMPARE(sections[1]->findChild<QLabel *>(QStringLiteral("notesBlock"))->text(),
                 QStringLiteral("Plain &lt;b&gt;tag&lt;/b&gt; text"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        settle();
        sections = m_view->findChildren<QFrame *>(QStringLiteral("notesSection"));
        QCOMPARE(sections[0]->findChildren<QLabel *>(QStringLiteral("notesBlock")).size(), 7);
        QCOMPARE(sections[0]->findChild<QPushButton *>(QStringLiteral("sectionToggle"))->text(),
                 QStringLiteral("Show less"));
        const auto icons = sections[0]->findChildren<QLabel *>(QStringLiteral("bulletIcon"));
        QCOMPARE(icons.first()->accessibleName(), QStringLiteral("Action item"));
        QCOMPARE(icons.last()->accessibleName(), QStringLiteral("Completed action"));
        QCOMPARE(sections[0]->findChildren<QLabel *>(QStringLiteral("notesBlock")).last()->text(),
                 QStringLiteral("<b>Done</b> one"));

        clickRow(1);
        QCOMPARE(child<QLabel>(m_view.get(), QStringLiteral("notesEmptyHint"))->text(),
                 QStringLiteral("Once there\u2019s a conversation, you can create notes here."));
        QVERIFY(!shown(button(QStringLiteral("meeting-notes-regenerate"))));
        clickRow(0);
        QVERIFY(state().disclosure().expandedSections().isEmpty());
    }

    // How notes ended is announced to screen readers, once: the completion and a failure.
    void notesOutcomesAreAnnounced()
    {
        const auto now = QDateTime::currentDateTimeUtc();
        const MeetingRecord blank = meeting(QStringLiteral("Blank"), now, QStringLiteral(" \n "));
        open({blank});
        auto announced = [this] {
            QStringList names;
            for (const QWidget *notice : m_view->findChildren<QWidget *>(QStringLiteral("accessibleAnnouncement")))
                names << notice->accessibleName();
            return names;
        };
        // While notes are made, their status is a progress bar.
        QCOMPARE(
            QAccessible::queryAccessibleInterface(child<QLabel>(m_view.get(), QStringLiteral("notesStatus")))->role(),
            QAccessible::ProgressBar);
        auto failing = TaskProbe<void>::watch(store().generateNotes(blank.id));
        QVERIFY(failing->wait());
        // A refusal (busy) would set no error and announce nothing: the run itself must have failed.
        QVERIFY2(store().notesError() && store().notesFailureID() == blank.id,
                 qPrintable(store().notesError().value_or(QStringLiteral("no notes error"))));
        settle();
        QTRY_COMPARE(announced(), QStringList{*store().notesError()});

        QList<MeetingRecord> list = store().meetings();
        list[0].transcript = QStringLiteral("[00:00:01] The launch budget is tight.");
        TaskProbe<void>::result(store().saveLibrary(list));
        auto notes = TaskProbe<void>::watch(store().generateNotes(blank.id));
        QVERIFY(notes->wait());
        settle();
        QTRY_COMPARE(announced().size(), 2);
        QCOMPARE(announced().constLast(), QStringLiteral("Notes updated."));
        // Shown again, nothing new is said.
        state().disclosure().setDetailsExpanded(true);
        settle();
        QTest::qWait(900);
        QCOMPARE(announced().size(), 2);
    }

    // What a screen reader is told of the window's own controls: the window, the rows' list, the
    // share button's actions and the details' expanded state, through the interfaces the bus maps.
    void controlsTellRolesStatesAndActions()
    {
        const auto now = QDateTime::currentDateTimeUtc();
        const MeetingRecord a
            = meeting(QStringLiteral("Planning"), now, QStringLiteral("[00:00:00] x"), QStringLiteral("- Ship"));
        const MeetingRecord b = meeting(QStringLiteral("Retro"), now.addSecs(-60));
        open({a, b});
        QCOMPARE(QAccessible::queryAccessibleInterface(m_view.get())->role(), QAccessible::Window);

        // The rows are items of one list, whatever page holds them.
        const auto rows = m_view->findChildren<QFrame *>(QStringLiteral("libraryRow"));
        QCOMPARE(rows.size(), 2);
        for (QFrame *row : rows) {
            QAccessibleInterface *item = QAccessible::queryAccessibleInterface(row);
            QCOMPARE(item->role(), QAccessible::ListItem);
            QAccessibleInterface *list = item->parent();
            QVERIFY(list);
            QCOMPARE(list->role(), QAccessible::List);
            QCOMPARE(list->childCount(), 2);
            QVERIFY(list->indexOfChild(item) >= 0);
            QCOMPARE(list->child(list->indexOfChild(item))->object(), row);
        }

        // "Share notes" opens its menu on Press, the action a screen reader runs.
        auto *share = child<QToolButton>(m_view.get(), QStringLiteral("shareNotes"));
        QAccessibleInterface *shareIface = QAccessible::queryAccessibleInterface(share);
        QCOMPARE(shareIface->role(), QAccessible::ButtonMenu);
        QVERIFY(shareIface->state().hasPopup);
        QVERIFY(shareIface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        auto *menu = m_view->findChild<QMenu *>(QStringLiteral("shareMenu"));
        // The menu runs a loop of its own: closed as soon as it shows.
        bool menuShown = false;
        const auto closing = connect(menu, &QMenu::aboutToShow, menu, [&menuShown, menu] {
            menuShown = true;
            QTimer::singleShot(0, menu, &QMenu::close);
        });
        shareIface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(menuShown);
        disconnect(closing);
        settle();

        // "Include my notes" says that it can be checked, and whether it is, either way.
        QAccessibleInterface *menuIface = QAccessible::queryAccessibleInterface(menu);
        QAccessibleInterface *include = nullptr;
        for (int i = 0; i < menuIface->childCount(); ++i) {
            if (menuIface->child(i)->text(QAccessible::Name).startsWith(QLatin1String("Include my notes")))
                include = menuIface->child(i);
        }
        QVERIFY(include);
        QCOMPARE(include->role(), QAccessible::MenuItem);
        QCOMPARE(include->parent()->object(), menu);
        QVERIFY(include->state().checkable && !include->state().checked);
        QCOMPARE(include->text(QAccessible::Name), QStringLiteral("Include my notes, not checked"));
        include->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(state().includePrivateNotes());
        QVERIFY(include->state().checkable && include->state().checked);
        QCOMPARE(include->text(QAccessible::Name), QStringLiteral("Include my notes"));
        include->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!state().includePrivateNotes());

        // "Recording details" says whether it is open, and Press opens it.
        auto *details = button(QStringLiteral("recordingDetailsToggle"));
        QAccessibleInterface *detailsIface = QAccessible::queryAccessibleInterface(details);
        QCOMPARE(detailsIface->text(QAccessible::Name), QStringLiteral("Recording details"));
        QVERIFY(detailsIface->state().expandable);
        QVERIFY(!detailsIface->state().expanded && detailsIface->state().collapsed);
        detailsIface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
        QVERIFY(state().detailsExpanded());
        detailsIface = QAccessible::queryAccessibleInterface(details);
        QVERIFY(detailsIface->state().expandable && detailsIface->state().expanded);

        // Symbols drawn beside words are not read out: neither a bullet nor the details' arrow
        // nor the mark of a meeting without notes.
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(m_view.get());
        QVERIFY2(namesWithSymbols(window).isEmpty(), qPrintable(namesWithSymbols(window).join(u'|')));
        clickRow(1);
        QVERIFY(shown(child<QLabel>(m_view.get(), QStringLiteral("notesEmptyHint"))));
        QVERIFY2(namesWithSymbols(window).isEmpty(), qPrintable(namesWithSymbols(window).join(u'|')));
    }

    // While a meeting records, the length on its audio line counts along with the recording's
    // clock rather than reading 00:00 beside "Recording · 00:05"; once stopped it is the length kept.
    void aRecordingsAudioLineCountsAlong()
    {
        open({});
        QTest::mouseClick(button(QStringLiteral("recordMeeting")), Qt::LeftButton);
        settle();
        QTest::mouseClick(qobject_cast<MeetingsConsentDialog *>(m_view->consentDialog())->startButton(),
                          Qt::LeftButton);
        QVERIFY(MeetingsHarness::waitFor([&] { return store().isRecording(); }));
        m_harness->speak(5);
        auto *audioLine = child<QLabel>(m_view.get(), QStringLiteral("audioLine"));
        auto *elapsed = child<QLabel>(m_view.get(), QStringLiteral("elapsedText"));
        QVERIFY(audioLine && elapsed);
        // The window's clock ticks once a second.
        QVERIFY(MeetingsHarness::waitFor([&] { return elapsed->text().endsWith(QStringLiteral("00:05")); }));
        settle();
        QVERIFY2(audioLine->text().startsWith(QStringLiteral("00:05 audio")),
                 qPrintable(audioLine->text() + QStringLiteral(" / ") + elapsed->text()));
        QVERIFY(stopFromWindow());
        settle();
        const MeetingRecord kept = *store().meeting(*state().selection().selectedID());
        QCOMPARE(audioLine->text(),
                 MeetingFormatting::formatMeetingDuration(kept.duration)
                     + QStringLiteral(" audio \u00B7 Saved on this computer"));
    }

    // Every store error reaches the alert, also the same text set again while the store holds it.
    void storeErrorsReachAlert()
    {
        open({});
        store().setRecording(true);
        (void)store().startRecording();
        settle();
        QCOMPARE(state().alertMessage(), MeetingError::description(MeetingError::busy));
        QVERIFY(m_view->alertDialog());
        QCOMPARE(m_view->alertDialog()->windowTitle(), QStringLiteral("Meetings"));

        // The same refusal again, while the store still holds its text: a new alert.
        state().alert().dismiss();
        settle();
        QVERIFY(!m_view->alertDialog());
        QCOMPARE(store().errorMessage(), MeetingError::description(MeetingError::busy));
        (void)store().startRecording();
        settle();
        QCOMPARE(state().alertMessage(), MeetingError::description(MeetingError::busy));
        QVERIFY(m_view->alertDialog());
        store().setRecording(false);
    }

    // Every main state of the window and its dialogs, in both appearances, must read and fit; with
    // VANTELO_SCREENSHOTS set to a folder each state's picture is kept there for review.
    void everyStateReadsAndFits_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void everyStateReadsAndFits()
    {
        QFETCH(bool, dark);
        const QString folder = qEnvironmentVariable("VANTELO_SCREENSHOTS");
        m_appearance.dark = dark;
        // A macro, so that a fault ends the test here.
#define SAVE_AND_AUDIT(widget, name)                                                                                   \
    do {                                                                                                               \
        settle();                                                                                                      \
        QWidget *const shownWidget = (widget);                                                                         \
        QVERIFY(shownWidget);                                                                                          \
        const QString stateName                                                                                        \
            = QStringLiteral("meetings-") + (name) + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));      \
        if (!folder.isEmpty())                                                                                         \
            QVERIFY(shownWidget->grab().save(folder + QLatin1Char('/') + stateName + QStringLiteral(".png")));         \
        VERIFY_LAYOUT_WITH(shownWidget, stateName, withFocus());                                                       \
    } while (false)

        open({});
        SAVE_AND_AUDIT(m_view.get(), QStringLiteral("1-empty"));
        QTest::mouseClick(button(QStringLiteral("recordMeeting")), Qt::LeftButton);
        settle();
        SAVE_AND_AUDIT(m_view->consentDialog(), QStringLiteral("2-consent"));

        // A live recording with a first piece of transcript.
        m_harness->speech->setDefaultText(
            QStringLiteral("We decided to ship the beta on Friday. Anna will send the release notes."));
        QTest::mouseClick(qobject_cast<MeetingsConsentDialog *>(m_view->consentDialog())->startButton(),
                          Qt::LeftButton);
        QVERIFY(MeetingsHarness::waitFor([&] { return store().isRecording(); }));
        m_harness->speak(5);
        const QUuid live = *store().activeMeetingID();
        QVERIFY(MeetingsHarness::waitFor([&] {
            m_harness->clock.advance(std::chrono::milliseconds(500));
            return !store().meeting(live)->transcript.isEmpty();
        }));
        SAVE_AND_AUDIT(m_view.get(), QStringLiteral("3-recording"));
        QVERIFY(stopFromWindow());
        QVERIFY(MeetingsHarness::waitFor(
            [&] { return !(*m_harness)->meetingOperation() && !store().notesGenerationID(); }));
        m_view.reset();

        // A meeting with notes of every kind, private notes being typed, the details open and
        // its audio playing.
        const auto now = QDateTime::currentDateTimeUtc();
        const QString notes
            = QStringLiteral("## Overview\nThe team reviewed the **beta** plan and the open `release` tasks.\n"
                             "## Decisions\n- Ship the beta on Friday.\n- Keep the old importer for one more release.\n"
                             "## Action items\n- [ ] Anna sends the release notes.\n- [x] Ben books the room.\n"
                             "## Open questions\n- Who answers support mail next week? See https://example.org/rota\n");
        MeetingRecord rich = meeting(
            QStringLiteral("Beta release planning"), now,
            QStringLiteral(
                "[00:00:04] We decided to ship the beta on Friday.\n[00:00:09] Anna will send the release notes."),
            notes, 754);
        const MeetingRecord older
            = meeting(QStringLiteral("Weekly sync with a rather long title that wraps"), now.addDays(-3));
        const MeetingRecord untitled = meeting(QString(), now.addDays(-10), QString(), QString(), 12);
        putFile(store().audioFilePath(rich), "audio");
        open({rich, older, untitled});
        m_view->resize(1000, 1500);
        SAVE_AND_AUDIT(m_view.get(), QStringLiteral("4-notes"));
        child<QPlainTextEdit>(m_view.get(), QStringLiteral("notesEditor"))
            ->setPlainText(QStringLiteral("Ask about QA."));
        state().disclosure().setIncludePrivateNotes(true);
        state().disclosure().setDetailsExpanded(true);
        settle();
        QTest::mouseClick(button(QStringLiteral("playAudio")), Qt::LeftButton);
        SAVE_AND_AUDIT(m_view.get(), QStringLiteral("5-details-playing"));
        auto *share = m_view->findChild<QMenu *>(QStringLiteral("shareMenu"));
        share->popup(m_view->mapToGlobal(QPoint(300, 200)));
        SAVE_AND_AUDIT(share, QStringLiteral("9-share-menu"));
        share->hide();
        state().stopPlayback();
        m_view->resize(1000, 720);

        state().deletion().requestDelete();
        settle();
        SAVE_AND_AUDIT(m_view->deleteDialog(), QStringLiteral("6-delete"));
        m_view->deleteDialog()->reject();
        settle();
        state().playback().revealAudio(older);
        settle();
        SAVE_AND_AUDIT(m_view->alertDialog(), QStringLiteral("7-alert"));
        state().alert().dismiss();
        clickRow(2);
        SAVE_AND_AUDIT(m_view.get(), QStringLiteral("8-untitled"));
#undef SAVE_AND_AUDIT
    }
};

QTEST_MAIN(WidgetTestMeetingsView)
#include "widget_test_meetings_view.moc"
