/*
 * Checks how a dictation destination is recorded, resolved and checked again before text goes into
 * it. Capture notes the application in front and the clipboard count, resolveFocusAtPress reads
 * the focused field, checkAtRelease compares the desktop with what was recorded, and verify gives
 * a success or a failure. Each step returns a result and leaves the destination it was called on
 * as it was, so a test can keep an earlier stage and check it twice. The tests steer these steps
 * through one fake desktop, changing its fields between calls to play what the user does between
 * press and release.
 */
#include "dictation/dictation_destination.h"

#include "support/fake_destination_probes.h"
#include "support/fake_dictation_pasteboard.h"

#include <QtTest>

// These types are columns in the data tables below, and QFETCH can only fetch types known to the
// metatype system.
Q_DECLARE_METATYPE(DestinationFocus)
Q_DECLARE_METATYPE(std::optional<DestinationFocus>)
Q_DECLARE_METATYPE(DestinationFailure)

class TestDictationDestination : public QObject {
    Q_OBJECT

private:
    // State shared by the test functions. A test changes it and passes fresh probes() to the next
    // call, and it also counts the focus reads and the waits.
    FakeDestinationProbes m_desktop;

    // Leaves the given application in front after the capture, so a verify that follows directly
    // finds the same one. A test of a changed target has to set frontmost again afterwards.
    DictationDestination destinationFor(const DestinationApplication &app)
    {
        m_desktop.frontmost = app;
        FakeDictationPasteboard pasteboard;
        return DictationDestination::capture(m_desktop.probes(), pasteboard);
    }

private slots:
    // Qt Test runs this before each test function and each data row, so a revoked permission or a
    // moved focus does not leak into the next one. The starting state is one that verifies: an
    // editor in front with a text field focused.
    void init()
    {
        m_desktop = FakeDestinationProbes();
        m_desktop.frontmost = FakeDestinationProbes::application(QStringLiteral("org.gnome.TextEditor"), 4242,
                                                                 QStringLiteral("Text Editor"));
        m_desktop.focus = FakeDestinationProbes::textField();
    }

    void captureRecordsFrontmostApplicationAndClipboardCount()
    {
        FakeDictationPasteboard pasteboard;
        pasteboard.writeTextFromElsewhere(QStringLiteral("x"));
        pasteboard.writeTextFromElsewhere(QStringLiteral("y"));
        const auto destination = DictationDestination::capture(m_desktop.probes(), pasteboard);
        QCOMPARE(destination.bundleID, std::optional<QString>(QStringLiteral("org.gnome.TextEditor")));
        QCOMPARE(destination.processID, 4242);
        QCOMPARE(destination.appName, QStringLiteral("Text Editor"));
        // Two writes from elsewhere bring the count to 2, and capture takes it as it stands.
        QCOMPARE(destination.clipboardVersion, 2);
        // The desktop does have a focused field here, so an empty focus shows that capture leaves
        // reading it to resolveFocusAtPress.
        QVERIFY(!destination.focus);
        QVERIFY(destination.release == DictationDestination::ReleaseCheck::unchecked());
    }

    // Capture has no way to report a failure: it fills in -1 and "Unknown", and the missing
    // application turns into targetChanged when the focus is resolved.
    void captureWithoutFrontmostApplicationFailsLater()
    {
        m_desktop.frontmost.reset();
        FakeDictationPasteboard pasteboard;
        const auto destination = DictationDestination::capture(m_desktop.probes(), pasteboard);
        QCOMPARE(destination.processID, -1);
        QCOMPARE(destination.appName, QStringLiteral("Unknown"));
        QVERIFY(!destination.bundleID);
        const auto resolved = destination.resolveFocusAtPress(m_desktop.probes());
        QVERIFY(resolved.release == DictationDestination::ReleaseCheck::failed(DestinationFailure::targetChanged));
    }

    // Each row starts from a field that verifies and changes one property, so a refusal can be
    // traced to that property.
    void textFieldTest_data()
    {
        QTest::addColumn<DestinationFocus>("focus");
        QTest::addColumn<bool>("verified");
        auto field = FakeDestinationProbes::textField();
        QTest::newRow("entry") << field << true;
        auto area = field;
        area.role = QStringLiteral("text");
        QTest::newRow("text area") << area << true;
        auto terminal = field;
        terminal.role = QStringLiteral("terminal");
        QTest::newRow("terminal") << terminal << true;
        auto password = field;
        // A secret field can be marked by its subrole while its role stays that of a plain entry.
        // The row after it marks the role instead, and either mark alone is enough to refuse.
        password.subrole = DestinationFocus::secureSubrole;
        QTest::newRow("secret") << password << false;
        auto passwordRole = field;
        passwordRole.role = QStringLiteral("password text");
        QTest::newRow("password role") << passwordRole << false;
        auto readOnly = field;
        readOnly.editable = false;
        QTest::newRow("read-only") << readOnly << false;
        auto disabled = field;
        disabled.enabled = false;
        QTest::newRow("disabled") << disabled << false;
        auto noEnabled = field;
        // An empty optional is a field that does not say whether it is enabled. Only an explicit
        // false refuses it.
        noEnabled.enabled.reset();
        QTest::newRow("enabled unknown counts as enabled") << noEnabled << true;
        auto button = field;
        button.role = QStringLiteral("push button");
        QTest::newRow("button") << button << false;
    }

    void textFieldTest()
    {
        QFETCH(DestinationFocus, focus);
        QFETCH(bool, verified);
        // The predicate is checked alone first and then through verify, so a failure shows whether
        // the rule or its use is at fault.
        QCOMPARE(focus.isVerifiedTextField(), verified);
        m_desktop.focus = focus;
        const auto destination = destinationFor(*m_desktop.frontmost);
        // nullopt means there is no focus from the press to compare with, so the result rests on
        // the field that is focused now.
        const auto result = destination.verify(m_desktop.probes(), std::nullopt);
        QCOMPARE(result.succeeded(), verified);
        if (!verified)
            QCOMPARE(result.failure, DestinationFailure::fieldUnverified);
    }

    // A terminal takes typed keys though no terminal says it is editable; one that is off the
    // accessibility bus altogether (xterm) is the terminal application in front. Secret and
    // disabled stay refused, and so does a terminal application on the bus whose focus cannot
    // be read.
    void terminalsAreDestinations_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<std::optional<DestinationFocus>>("focus");
        QTest::addColumn<bool>("accessible");
        QTest::addColumn<bool>("verified");

        auto terminal = FakeDestinationProbes::textField();
        terminal.role = DestinationFocus::terminalRole;
        // The base for the rows below is not editable, which would refuse an ordinary entry as in
        // the read-only row above. The terminal role is what lets it pass.
        terminal.editable = false;
        auto secret = terminal;
        secret.subrole = DestinationFocus::secureSubrole;
        auto disabled = terminal;
        disabled.enabled = false;
        auto button = terminal;
        button.role = QStringLiteral("push button");
        const std::optional<DestinationFocus> none;
        QTest::newRow("GNOME's terminal, not editable")
            << "org.gnome.Terminal" << std::optional(terminal) << true << true;
        QTest::newRow("a terminal pane in an editor") << "org.kde.kate" << std::optional(terminal) << true << true;
        QTest::newRow("a terminal that hides its text") << "org.kde.konsole" << std::optional(secret) << true << false;
        QTest::newRow("a disabled terminal") << "org.kde.konsole" << std::optional(disabled) << true << false;
        QTest::newRow("a button in a terminal application")
            << "org.kde.konsole" << std::optional(button) << true << false;
        // No focus can be read and the application is not accessible. The next two rows change one
        // half each: a terminal that is on the bus, and an application off the bus that is no
        // terminal. Both are refused.
        QTest::newRow("xterm, off the bus") << "debian-xterm" << none << false << true;
        QTest::newRow("a terminal on the bus telling no focus") << "org.gnome.Terminal" << none << true << false;
        QTest::newRow("another application off the bus") << "org.example.Editor" << none << false << false;
    }
    void terminalsAreDestinations()
    {
        QFETCH(QString, application);
        QFETCH(std::optional<DestinationFocus>, focus);
        QFETCH(bool, accessible);
        QFETCH(bool, verified);

        m_desktop.focus = focus;
        m_desktop.accessible = accessible;
        const auto destination = destinationFor(FakeDestinationProbes::application(application, 4300));
        const auto resolved = destination.resolveFocusAtPress(m_desktop.probes());
        // Refused rows end here, since there is no resolved focus to carry on to the release.
        if (!verified) {
            QVERIFY(resolved.release
                    == DictationDestination::ReleaseCheck::failed(DestinationFailure::fieldUnverified));
            QVERIFY2(!resolved.release.detail.isEmpty(), "the log is told why");
            return;
        }
        QVERIFY(resolved.focus);
        QCOMPARE(resolved.focus->role, DestinationFocus::terminalRole);
        // A terminal off the bus still gets a focus with the terminal role, but its field is null
        // because no real field was read. For a terminal on the bus the field must be set.
        QCOMPARE(resolved.focus->field.isNull(), !focus.has_value());
        const auto released = resolved.checkAtRelease(m_desktop.probes());
        QVERIFY(released.release == DictationDestination::ReleaseCheck::matched());
        // The focus from the press is passed as the expected one, so verify has to accept it a
        // second time, also when its field is null.
        QVERIFY(released.verify(m_desktop.probes(), released.focus).succeeded());

        // Another application in front at the release is refused as for any field.
        m_desktop.frontmost = FakeDestinationProbes::application(application, 4301);
        // The application id is unchanged and only the process differs, 4301 instead of 4300.
        // checkAtRelease is called on resolved again and not on released, so the earlier match has
        // no part in this answer.
        QCOMPARE(resolved.checkAtRelease(m_desktop.probes()).release.failure, DestinationFailure::targetChanged);
    }

    void verificationFailures()
    {
        const auto destination = destinationFor(*m_desktop.frontmost);
        // The application and field are still good, so the missing permission is the only possible
        // cause of the failure.
        m_desktop.trusted = false;
        QCOMPARE(destination.verify(m_desktop.probes(), std::nullopt).failure,
                 DestinationFailure::accessibilityMissing);
        m_desktop.trusted = true;

        // Another application in front, or the same program under another process.
        m_desktop.frontmost = FakeDestinationProbes::application(QStringLiteral("firefox"), 99);
        QCOMPARE(destination.verify(m_desktop.probes(), std::nullopt).failure, DestinationFailure::targetChanged);
        // The id is the recorded one, but process 4243 is not 4242: a restarted program or a
        // second instance is another target.
        m_desktop.frontmost = FakeDestinationProbes::application(QStringLiteral("org.gnome.TextEditor"), 4243);
        QCOMPARE(destination.verify(m_desktop.probes(), std::nullopt).failure, DestinationFailure::targetChanged);
    }

    // Both sides have process 77 and the name "tool". Only the id differs, absent against present,
    // and an absent id must not act as a wildcard.
    void applicationWithoutIdMatchesOnlyWithoutId()
    {
        DestinationApplication anonymous{std::nullopt, 77, QStringLiteral("tool")};
        const auto destination = destinationFor(anonymous);
        QVERIFY(destination.frontmostMatches(m_desktop.probes().frontmostApplication));
        m_desktop.frontmost = DestinationApplication{QStringLiteral("tool"), 77, QStringLiteral("tool")};
        QVERIFY(!destination.frontmostMatches(m_desktop.probes().frontmostApplication));
    }

    // Our own windows would answer on the thread that waits for them: they are not asked, and
    // nothing waits.
    void ownWindowsAreNotAsked()
    {
        // The process id is that of the running test, which makes the destination the program
        // itself. The fake desktop still offers a good text field, so the refusal comes from not
        // asking.
        const auto own = FakeDestinationProbes::application(QStringLiteral("app.vantelo"),
                                                            qint32(QCoreApplication::applicationPid()));
        const auto destination = destinationFor(own);
        const auto resolved = destination.resolveFocusAtPress(m_desktop.probes());
        QVERIFY(resolved.release == DictationDestination::ReleaseCheck::failed(DestinationFailure::fieldUnverified));
        QCOMPARE(m_desktop.focusProbes, 0);
        QCOMPARE(m_desktop.waits, 0);
    }

    void focusReadOnSecondTryAfterOnePause()
    {
        const auto destination = destinationFor(*m_desktop.frontmost);
        // One queued empty answer makes the first read fail. The second finds the desktop's normal
        // text field, which gives two reads with one wait between them.
        m_desktop.queuedFocus = {std::nullopt};
        QVERIFY(destination.verify(m_desktop.probes(), std::nullopt).succeeded());
        QCOMPARE(m_desktop.waits, 1);
        QCOMPARE(m_desktop.focusProbes, 2);

        m_desktop.focusProbes = 0;
        // Two empty answers use up both reads. A third would find the text field and succeed, so
        // the failure and the count of 2 together show where the retries end.
        m_desktop.queuedFocus = {std::nullopt, std::nullopt};
        const auto result = destination.verify(m_desktop.probes(), std::nullopt);
        QCOMPARE(result.failure, DestinationFailure::fieldUnverified);
        QCOMPARE(m_desktop.focusProbes, 2); // exactly one retry
    }

    // A field is told apart by its window and its own path together: the last row keeps the path
    // "/field" and still must not match, because the window is another.
    void focusMovedBetweenPressAndRelease_data()
    {
        QTest::addColumn<DestinationFocus>("later");
        QTest::addColumn<bool>("matched");
        QTest::newRow("same field") << FakeDestinationProbes::textField() << true;
        QTest::newRow("other field") << FakeDestinationProbes::textField(QStringLiteral("/window"),
                                                                         QStringLiteral("/other"))
                                     << false;
        QTest::newRow("other window") << FakeDestinationProbes::textField(QStringLiteral("/window2"),
                                                                          QStringLiteral("/field"))
                                      << false;
    }

    // The application in front stays the same throughout, so targetChanged here comes from the
    // focus alone.
    void focusMovedBetweenPressAndRelease()
    {
        QFETCH(DestinationFocus, later);
        QFETCH(bool, matched);
        // The field is read at this point, before the focus moves, and is what the release is
        // compared with.
        const auto pressed = destinationFor(*m_desktop.frontmost).resolveFocusAtPress(m_desktop.probes());
        QVERIFY(pressed.focus);
        m_desktop.focus = later;
        const auto released = pressed.checkAtRelease(m_desktop.probes());
        if (matched)
            QVERIFY(released.release == DictationDestination::ReleaseCheck::matched());
        else
            QVERIFY(released.release == DictationDestination::ReleaseCheck::failed(DestinationFailure::targetChanged));
        QCOMPARE(released.focus, pressed.focus); // the press-time focus stays
    }

    // Two rules: a failure from the press is not replaced at the release, and a focus once
    // resolved is not read anew.
    void firstFailureStandsAndResolutionHappensOnce()
    {
        m_desktop.focus->editable = false;
        const auto pressed = destinationFor(*m_desktop.frontmost).resolveFocusAtPress(m_desktop.probes());
        QVERIFY(pressed.release == DictationDestination::ReleaseCheck::failed(DestinationFailure::fieldUnverified));
        // The cause of the first failure is removed and another one added. A new check would
        // answer accessibilityMissing, so fieldUnverified can only be the kept result.
        m_desktop.focus->editable = true;
        m_desktop.trusted = false;
        QVERIFY(pressed.checkAtRelease(m_desktop.probes()).release
                == DictationDestination::ReleaseCheck::failed(DestinationFailure::fieldUnverified));

        m_desktop.trusted = true;
        const auto resolved = destinationFor(*m_desktop.frontmost).resolveFocusAtPress(m_desktop.probes());
        // The new focus is a valid field too. A second resolve that read it would move the
        // destination to a field the user had not chosen at the press.
        m_desktop.focus = FakeDestinationProbes::textField(QStringLiteral("/w"), QStringLiteral("/f"));
        QCOMPARE(resolved.resolveFocusAtPress(m_desktop.probes()).focus, resolved.focus);
    }

    // The permission is asked for again at the release: a press that resolved well does not stand
    // in for it.
    void accessibilityRevokedAfterPress()
    {
        const auto pressed = destinationFor(*m_desktop.frontmost).resolveFocusAtPress(m_desktop.probes());
        m_desktop.trusted = false;
        QVERIFY(pressed.checkAtRelease(m_desktop.probes()).release
                == DictationDestination::ReleaseCheck::failed(DestinationFailure::accessibilityMissing));
    }
};

QTEST_GUILESS_MAIN(TestDictationDestination)
#include "test_dictation_destination.moc"
