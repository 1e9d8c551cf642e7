/*
 * Runs the delivery of dictated text against the session's own clipboard and windows, with
 * TestTextField as clipboard owner and as paste target. A destination is captured, its focus
 * resolved and then checked at release; each step returns an updated destination for the next.
 * pasteInto() takes the result through write, verification, keystroke and restore. The platform
 * services are installed before the first test, and tests wait for a window to be in front before
 * they capture it.
 */
#include "core/clock.h"
#include "dictation/dictation_destination.h"
#include "dictation/pasteboard.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/x11_frontmost_application.h"
#include "support/desktop/test_text_field.h"
#include "support/task_probe.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

namespace {

bool isFront(qint64 pid)
{
    const auto app = x11FrontmostApplication();
    if (!app || app->processID != pid)
        qWarning() << "front:" << x11ActiveWindow() << (app ? app->processID : -2) << "want" << pid;
    return app && app->processID == pid;
}

// The paste path of delivery, as far as the desktop is concerned: snapshot, write, verify,
// keystroke, settle, restore.
QCoro::Task<bool> pasteInto(const DictationDestination &destination, const QString &text)
{
    DictationPasteboard &pasteboard = systemClipboard();
    const DestinationProbes probes = DestinationProbes::live();
    // A count that moved since the destination was captured means someone has written to the
    // clipboard, so the paste is given up before anything is touched.
    if (pasteboard.changeCount() != destination.clipboardVersion) {
        qWarning() << "clipboard changed since the press";
        co_return false;
    }
    // Has to come before clearContents(), which drops the previous contents. Without a snapshot
    // there would be nothing to put back, so the clipboard stays as it is.
    const auto snapshot = snapshotPasteboard();
    if (!snapshot) {
        for (const QString &type : pasteboard.itemTypes().value(0))
            qWarning() << "type" << type << pasteboard.data(0, type).has_value();
        co_return false;
    }
    // The count after our own clearing marks the clipboard as ours: while changeCount() still
    // equals it, nobody else has written. This relies on setString() not raising the count again.
    const qint64 ours = pasteboard.clearContents();
    if (!pasteboard.setString(text))
        co_return false;
    bool dispatched = false;
    const auto verification = destination.verify(probes, destination.focus);
    if (!verification.succeeded())
        qWarning() << "not verified" << int(verification.failure);
    // The count is compared again after verification, because the keystroke pastes whatever the
    // clipboard holds at that moment.
    if (verification.succeeded() && pasteboard.changeCount() == ours)
        dispatched = postPasteKeystroke(destination);
    // The target fetches the text some time after the keystroke; restoring at once could make it
    // paste the old contents.
    if (dispatched)
        co_await pasteSettleDelay(Clock::system());
    // Also reached when no keystroke was sent. If another program has written in the meantime, its
    // newer contents stay and the snapshot is dropped.
    if (pasteboard.changeCount() == ours)
        restorePasteboard(*snapshot);
    co_return dispatched;
}

} // namespace

class DesktopTestSystemDictationPasteboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installLinuxPlatformServices(); }

    void dictationArrivesAndThePreviousClipboardComesBack_data()
    {
        QTest::addColumn<QByteArray>("otherFormat");
        QTest::newRow("two formats") << QByteArray("other format");
        // An owner may offer a format whose data is empty; that is content, not a failure.
        QTest::newRow("an empty format") << QByteArray();
    }
    void dictationArrivesAndThePreviousClipboardComesBack()
    {
        QFETCH(QByteArray, otherFormat);
        const QString type = QStringLiteral("application/x-vantelo-test");
        TestTextField owner;
        QVERIFY(owner.ownClipboard(QStringLiteral("previous text"), type, otherFormat));
        // The owner's offer arrives asynchronously. If it landed after capture(), the count would
        // differ from clipboardVersion and pasteInto() would refuse.
        QTRY_VERIFY(!systemClipboard().itemTypes().isEmpty());

        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY(isFront(field.processId()));

        DictationDestination destination = DictationDestination::capture();
        QCOMPARE(destination.processID, qint32(field.processId()));
        QVERIFY(destination.bundleID);
        destination = destination.resolveFocusAtPress(DestinationProbes::live());
        QVERIFY2(destination.focus, "the text field was not verified over AT-SPI");
        QCOMPARE(destination.focus->role, QStringLiteral("text"));
        destination = destination.checkAtRelease(DestinationProbes::live());
        QVERIFY(destination.release == DictationDestination::ReleaseCheck::matched());

        const QString text = QStringLiteral("Grüße aus Köln — dictated ✓");
        QVERIFY(TaskProbe<bool>::result(pasteInto(destination, text)));
        QVERIFY2(field.waitForText(text), qPrintable(field.text()));

        // The answers follow the order of the requested types: index 0 is the plain text, index 1
        // the other format.
        const QList<QByteArray> restored = TestTextField::readClipboard({QStringLiteral("text/plain"), type});
        QCOMPARE(restored.value(0), QByteArray("previous text"));
        QCOMPARE(restored.value(1), otherFormat);
    }

    void ourTextIsMarkedForClipboardManagers()
    {
        DictationPasteboard &pasteboard = systemClipboard();
        pasteboard.clearContents();
        QVERIFY(pasteboard.setString(QStringLiteral("secret words")));
        const QStringList types = pasteboard.itemTypes().value(0);
        QVERIFY(types.contains(QStringLiteral("x-kde-passwordManagerHint")));
        QCOMPARE(pasteboard.data(0, QStringLiteral("x-kde-passwordManagerHint")), std::optional<QByteArray>("secret"));
        // Cleans up, so the marked text is not left on the clipboard for the next test.
        restorePasteboard({});
    }

    void anotherApplicationWritingRaisesTheCount()
    {
        const qint64 before = systemClipboard().changeCount();
        TestTextField owner;
        QVERIFY(owner.ownClipboard(QStringLiteral("x"), QStringLiteral("text/html"), "<b>x</b>"));
        // Asks only for a rise, not for a step of exactly one.
        QTRY_VERIFY(systemClipboard().changeCount() > before);
    }

    void focusChangeBetweenPressAndPasteRefusesThePaste()
    {
        TestTextField first;
        QVERIFY(first.show({QStringLiteral("--title"), QStringLiteral("first")}));
        QTRY_VERIFY(isFront(first.processId()));
        DictationDestination destination
            = DictationDestination::capture().resolveFocusAtPress(DestinationProbes::live());
        QVERIFY(destination.focus);

        TestTextField second;
        QVERIFY(second.show({QStringLiteral("--title"), QStringLiteral("second")}));
        QTRY_VERIFY(isFront(second.processId()));

        // The destination still describes the first window while the second is in front, so the
        // check at release reports a changed target.
        destination = destination.checkAtRelease(DestinationProbes::live());
        QVERIFY(destination.release == DictationDestination::ReleaseCheck::failed(DestinationFailure::targetChanged));
        // Verification on its own must leave the clipboard alone, which the unchanged count shows.
        const qint64 count = systemClipboard().changeCount();
        QCOMPARE(destination.verify(DestinationProbes::live(), destination.focus).failure,
                 DestinationFailure::targetChanged);
        QCOMPARE(systemClipboard().changeCount(), count);
        // Leaves time for a stray paste to arrive; fields checked at once could still be empty by
        // chance.
        QTest::qWait(200);
        QVERIFY(first.text().isEmpty());
        QVERIFY(second.text().isEmpty());
    }

    void passwordFieldIsNotVerified()
    {
        TestTextField field;
        QVERIFY(field.show({QStringLiteral("--password")}));
        QTRY_VERIFY(isFront(field.processId()));
        const auto destination = DictationDestination::capture().resolveFocusAtPress(DestinationProbes::live());
        if (destination.focus)
            qWarning() << destination.focus->role << destination.focus->subrole.value_or("-")
                       << destination.focus->editable;
        // The failure is already set by resolveFocusAtPress(), with no checkAtRelease() needed.
        QVERIFY(destination.release == DictationDestination::ReleaseCheck::failed(DestinationFailure::fieldUnverified));
    }
};

QTEST_MAIN(DesktopTestSystemDictationPasteboard)
#include "desktop_test_system_dictation_pasteboard.moc"
