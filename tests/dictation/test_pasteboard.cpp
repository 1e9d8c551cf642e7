/*
 * Checks the clipboard work around a paste: saving and restoring what was there, sending the paste
 * shortcut, copying when nobody else has written since the press, and waiting for the target to
 * fetch the text. Each test builds its own fake pasteboard, plays another program through the
 * calls ending in FromElsewhere, then reads back the items, the text or the recorded keystrokes.
 * The two settle tests run a coroutine beside a fake clock, so the test moves time by hand and
 * exact milliseconds can be compared.
 */
#include "dictation/pasteboard.h"

#include "core/async/cancellation_source.h"
#include "support/fake_clock.h"
#include "support/fake_destination_probes.h"
#include "support/fake_dictation_pasteboard.h"

#include <QtTest>

using Item = MemoryClipboard::Item;
using namespace std::chrono_literals;

class TestPasteboard : public QObject {
    Q_OBJECT

private:
    static Item textItem(const QString &text) { return {{MemoryClipboard::plainTextType, text.toUtf8()}}; }

private slots:
    void snapshotOfEmptyClipboardRestoresEmpty()
    {
        FakeDictationPasteboard pasteboard;
        const auto snapshot = snapshotPasteboard(pasteboard);
        QVERIFY(snapshot);
        // An empty clipboard gives a snapshot that is present and has no items. An absent snapshot
        // means something else: the clipboard could not be saved.
        QVERIFY(snapshot->isEmpty());
        // Something has to be on the clipboard before the restore, or a restore that did nothing
        // would pass as well.
        pasteboard.writeTextFromElsewhere(QStringLiteral("later"));
        restorePasteboard(*snapshot, pasteboard);
        QVERIFY(pasteboard.itemTypes().isEmpty());
    }

    void snapshotKeepsItemsTypesAndBytesInOrder()
    {
        FakeDictationPasteboard pasteboard;
        // Two items with two types each, so that a mix-up between items or between types shows in
        // the comparison. The image bytes are given with their length, 6, because they hold a zero
        // byte: read as a plain C string they would end after 4.
        const QList<Item> items{
            {{QStringLiteral("text/plain"), "one"}, {QStringLiteral("text/html"), "<b>one</b>"}},
            {{QStringLiteral("image/png"), QByteArray("\x89PNG\0\1", 6)},
             {QStringLiteral("text/uri-list"), "file:///a"}},
        };
        pasteboard.writeFromElsewhere(items);
        const auto snapshot = snapshotPasteboard(pasteboard);
        QVERIFY(snapshot);
        pasteboard.writeTextFromElsewhere(QStringLiteral("dictation"));
        restorePasteboard(*snapshot, pasteboard);
        QCOMPARE(pasteboard.items(), items);
    }

    void unreadableTypeMakesSnapshotAbsent()
    {
        FakeDictationPasteboard pasteboard;
        pasteboard.writeFromElsewhere(
            {{{QStringLiteral("text/plain"), "a"}, {QStringLiteral("application/x-secret"), "b"}}});
        // One of the two types still reads well. A single unreadable type is enough to make the
        // whole snapshot absent, since a restore from it would lose data.
        pasteboard.makeUnreadable(QStringLiteral("application/x-secret"));
        QVERIFY(!snapshotPasteboard(pasteboard));
        pasteboard.writeFromElsewhere({Item{}});
        QVERIFY(!snapshotPasteboard(pasteboard)); // an item without types
    }

    void keystrokeNeedsTrustAndPicksTerminalShortcut()
    {
        FakeDictationPasteboard pasteboard;
        FakeDestinationProbes desktop;
        DictationDestination destination;
        destination.bundleID = QStringLiteral("org.gnome.TextEditor");
        desktop.trusted = false;
        // Without trust the call returns false and records no keystroke, so the list compared at
        // the end starts with the first trusted paste.
        QVERIFY(!postPasteKeystroke(destination, desktop.probes(), pasteboard, pasteboard.keystroke()));
        QVERIFY(pasteboard.keystrokes().isEmpty());
        desktop.trusted = true;
        QVERIFY(postPasteKeystroke(destination, desktop.probes(), pasteboard, pasteboard.keystroke()));
        destination.bundleID = QStringLiteral("org.gnome.Terminal");
        QVERIFY(postPasteKeystroke(destination, desktop.probes(), pasteboard, pasteboard.keystroke()));
        destination.bundleID = QStringLiteral("kitty");
        QVERIFY(postPasteKeystroke(destination, desktop.probes(), pasteboard, pasteboard.keystroke()));
        // Debian's xterm is known by its desktop entry's name.
        destination.bundleID = QStringLiteral("debian-xterm");
        QVERIFY(postPasteKeystroke(destination, desktop.probes(), pasteboard, pasteboard.keystroke()));
        // A terminal pane inside an editor pastes as terminals do.
        destination.bundleID = QStringLiteral("org.kde.kate");
        destination.focus = FakeDestinationProbes::textField();
        // The same field in an ordinary editor would get Ctrl+V; here the role of the focus alone
        // turns it into the terminal shortcut.
        destination.focus->role = DestinationFocus::terminalRole;
        QVERIFY(postPasteKeystroke(destination, desktop.probes(), pasteboard, pasteboard.keystroke()));
        using S = PasteShortcut;
        // One entry for each of the five trusted calls, in order: the text editor, three terminals
        // known by their ID, and the terminal pane.
        QCOMPARE(pasteboard.keystrokes(),
                 (QList<S>{S::ctrlV, S::ctrlShiftV, S::ctrlShiftV, S::ctrlShiftV, S::ctrlShiftV}));
    }

    void guardedCopy()
    {
        FakeDictationPasteboard pasteboard;
        pasteboard.writeTextFromElsewhere(QStringLiteral("mine"));
        // Read after the first write, so it stands for the clipboard as it was at the press. Later
        // writes leave this number behind.
        const qint64 pressCount = pasteboard.changeCount();

        // The empty callback means that nobody is asked whether the copy is still wanted, and the
        // copy goes ahead.
        QVERIFY(copyIfPasteboardUnchanged(QStringLiteral("dictated"), pressCount, false, {}, pasteboard));
        QCOMPARE(pasteboard.text(), QStringLiteral("dictated"));

        // Somebody wrote since the press: not forced refuses, forced writes.
        pasteboard.writeTextFromElsewhere(QStringLiteral("copied meanwhile"));
        QVERIFY(!copyIfPasteboardUnchanged(QStringLiteral("again"), pressCount, false, {}, pasteboard));
        QCOMPARE(pasteboard.text(), QStringLiteral("copied meanwhile"));
        QVERIFY(copyIfPasteboardUnchanged(QStringLiteral("forced"), pressCount, true, {}, pasteboard));
        QCOMPARE(pasteboard.text(), QStringLiteral("forced"));
    }

    void guardedCopyRestoresWhenNoLongerWanted()
    {
        FakeDictationPasteboard pasteboard;
        pasteboard.writeFromElsewhere(
            {{{QStringLiteral("text/plain"), "before"}, {QStringLiteral("text/html"), "<i>b</i>"}}});
        const auto before = pasteboard.items();
        // Counts the questions: `++asked < 3` answers true, true, then false. The third answer
        // comes after the text was written, so the copy has to put both earlier types back and
        // report failure.
        int asked = 0;
        // Wanted at the start and before the write, not any more after it.
        const auto wanted = [&] { return ++asked < 3; };
        QVERIFY(
            !copyIfPasteboardUnchanged(QStringLiteral("text"), pasteboard.changeCount(), false, wanted, pasteboard));
        QCOMPARE(pasteboard.items(), before);

        // Refused from the first question on. The change count is read afresh here, so the guard
        // against foreign writes cannot be what stops the copy.
        QVERIFY(!copyIfPasteboardUnchanged(
            QStringLiteral("text"), pasteboard.changeCount(), false, [] { return false; }, pasteboard));
        QCOMPARE(pasteboard.items(), before);
    }

    void guardedCopyFailsOnUnreadableOrFailedWrite()
    {
        FakeDictationPasteboard pasteboard;
        pasteboard.writeTextFromElsewhere(QStringLiteral("before"));
        pasteboard.failWrites(true);
        QVERIFY(!copyIfPasteboardUnchanged(QStringLiteral("text"), pasteboard.changeCount(), false, {}, pasteboard));
        pasteboard.failWrites(false);
        // Written again with writes working, so that the second half can fail on the unreadable
        // type and not on the write.
        pasteboard.writeTextFromElsewhere(QStringLiteral("before"));
        pasteboard.makeUnreadable(MemoryClipboard::plainTextType);
        QVERIFY(!copyIfPasteboardUnchanged(QStringLiteral("text"), pasteboard.changeCount(), false, {}, pasteboard));
    }

    void settleWaitsForTheTargetToFetch_data()
    {
        // Milliseconds until the target fetches the text: 0 is before the wait begins, -1 is
        // never. The expected times show a shortest wait of 250 ms, even when fetched at once, and
        // a longest one of 1500 ms.
        QTest::addColumn<int>("fetchAfterMs");
        QTest::addColumn<int>("expectedMs");
        QTest::newRow("fetched at once") << 0 << 250;
        QTest::newRow("fetched late") << 600 << 650; // seen at the next 50 ms look
        QTest::newRow("never fetched") << -1 << 1500;
    }

    void settleWaitsForTheTargetToFetch()
    {
        QFETCH(int, fetchAfterMs);
        QFETCH(int, expectedMs);
        FakeClock clock;
        FakeDictationPasteboard pasteboard;
        pasteboard.setFetched(fetchAfterMs == 0);
        bool done = false;
        const QDateTime start = clock.now();
        QDateTime finished;
        // The lambda stays in a local variable because its coroutine reaches the captures through
        // the lambda object, which must therefore outlive the task.
        auto run = [&]() -> QCoro::Task<> {
            auto settling = pasteSettleDelay(clock, {}, pasteboard);
            co_await settling;
            finished = clock.now();
            done = true;
        };
        auto task = run();
        // Steps of 50 ms. In the 600 row the flag is set when ms is 600 and the clock then moves
        // to 650, the expected end. The limit of 3000 makes a wait that never ends fail at the
        // check below instead of hanging.
        for (int ms = 0; ms < 3000 && !done; ms += 50) {
            if (fetchAfterMs > 0 && ms >= fetchAfterMs)
                pasteboard.setFetched(true);
            clock.advance(50ms);
        }
        QVERIFY(done);
        QCOMPARE(start.msecsTo(finished), expectedMs);
    }

    void cancelledSettleEndsWithoutError()
    {
        FakeClock clock;
        FakeDictationPasteboard pasteboard;
        CancellationSource source;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            auto settling = pasteSettleDelay(clock, source.token(), pasteboard);
            co_await settling;
            done = true;
        };
        auto task = run();
        QVERIFY(!done);
        // The wait has to return normally: an exception from `co_await` would skip `done = true`.
        // The events are processed afterwards so that a wake-up queued by the cancel can arrive.
        source.cancel();
        QCoreApplication::processEvents();
        QVERIFY(done);
    }
};

QTEST_GUILESS_MAIN(TestPasteboard)
#include "test_pasteboard.moc"
