// The clipboard owned over a connection of our own to the X display, as Vantelo uses it through
// Xwayland on GNOME, tried here on the X11 test session's server with other programs as the other
// owners and readers: what they own is read and comes back whole, our text reaches a paste, only
// a paste's fetch counts as one, and the change count follows other writers only.
#include "dictation/pasteboard.h"
#include "platform/linux/x11_selection_clipboard.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/x11_test_keyboard.h"

#include <QtTest>

namespace {

// Key codes of the evdev keymap the test server uses.
constexpr int controlKey = 37;
constexpr int vKey = 55;

bool typeCtrlV(PasteShortcut)
{
    return X11TestKeyboard::press(controlKey) && X11TestKeyboard::press(vKey) && X11TestKeyboard::release(vKey)
        && X11TestKeyboard::release(controlKey);
}

} // namespace

class DesktopTestX11SelectionClipboard : public QObject {
    Q_OBJECT

    std::unique_ptr<X11SelectionClipboard> m_board;

private slots:
    void initTestCase()
    {
        m_board = X11SelectionClipboard::create();
        QVERIFY2(m_board, "no X display named");
        QVERIFY(m_board->isConnected());
    }

    void anotherOwnersContentsAreReadAndComeBackWhole_data()
    {
        QTest::addColumn<QByteArray>("otherFormat");
        QTest::newRow("two formats") << QByteArray("<b>other format</b>");
        // An owner may offer a format whose data is empty; that is content, not a failure.
        QTest::newRow("an empty format") << QByteArray();
    }
    void anotherOwnersContentsAreReadAndComeBackWhole()
    {
        QFETCH(QByteArray, otherFormat);
        const QString type = QStringLiteral("application/x-vantelo-test");
        const qint64 before = m_board->changeCount();
        TestTextField owner;
        QVERIFY(owner.ownClipboard(QStringLiteral("previous text"), type, otherFormat));
        // Another program's write counts.
        QTRY_VERIFY(m_board->changeCount() > before);
        const QStringList types = m_board->itemTypes().value(0);
        QVERIFY2(types.contains(type) && types.contains(QStringLiteral("text/plain")), qPrintable(types.join(' ')));
        QVERIFY(!types.contains(QStringLiteral("TARGETS")));
        const auto snapshot = snapshotPasteboard(*m_board);
        QVERIFY(snapshot);

        // Ours counts once, at clearing, and another program reads our text.
        const qint64 ours = m_board->clearContents();
        QVERIFY(m_board->setString(QStringLiteral("Grüße — dictated ✓")));
        QCOMPARE(m_board->changeCount(), ours);
        QCOMPARE(TestTextField::readClipboard({QStringLiteral("text/plain")}).value(0),
                 QStringLiteral("Grüße — dictated ✓").toUtf8());
        QCOMPARE(m_board->changeCount(), ours);

        restorePasteboard(*snapshot, *m_board);
        const QList<QByteArray> restored = TestTextField::readClipboard({QStringLiteral("text/plain"), type});
        QCOMPARE(restored.value(0), QByteArray("previous text"));
        QCOMPARE(restored.value(1), otherFormat);
    }

    void aPasteFetchesOurTextAndOnlyThatCountsAsTheFetch()
    {
        TestTextField field;
        QVERIFY(field.show());
        const QString text = QStringLiteral("Hello from the X11 clipboard.");
        m_board->clearContents();
        QVERIFY(m_board->setString(text));
        // Marked for clipboard managers, which skip it.
        QCOMPARE(m_board->data(0, QStringLiteral("x-kde-passwordManagerHint")), std::optional<QByteArray>("secret"));
        // A reader before the keystroke (a clipboard manager) is not the paste.
        QCOMPARE(TestTextField::readClipboard({QStringLiteral("text/plain")}).value(0), text.toUtf8());
        QVERIFY(!m_board->pasteFetched());

        m_board->expectPaste();
        QVERIFY(typeCtrlV(PasteShortcut::ctrlV));
        QVERIFY2(field.waitForText(text, 10000), qPrintable(field.text()));
        QTRY_VERIFY(m_board->pasteFetched());
    }

    void anEmptyClipboardComesBackEmpty()
    {
        m_board->clearContents();
        QVERIFY(m_board->itemTypes().isEmpty());
        QVERIFY(m_board->setString(QStringLiteral("words")));
        restorePasteboard({}, *m_board);
        QVERIFY(m_board->itemTypes().isEmpty());
        QCOMPARE(TestTextField::readClipboard({QStringLiteral("text/plain")}).value(0), QByteArray());
    }

    // Xwayland can end (a crash, a shell restart): Vantelo keeps running, and writes fail, so the
    // result waits in Review results instead of a paste of something else.
    void aDisplayThatGoesAwayLeavesItRunning()
    {
        QProcess server;
        server.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(server.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 20000);
        const QByteArray display = ':' + server.readLine().trimmed();
        const QByteArray session = qgetenv("DISPLAY");
        qputenv("DISPLAY", display);
        auto board = X11SelectionClipboard::create();
        qputenv("DISPLAY", session);
        QVERIFY(board && board->isConnected());
        board->clearContents();
        QVERIFY(board->setString(QStringLiteral("before")));

        server.kill();
        QVERIFY(server.waitForFinished(10000));
        QTest::qWait(300);
        board->clearContents();
        QVERIFY(!board->setString(QStringLiteral("after")));
        QVERIFY(board->itemTypes().isEmpty());
        QVERIFY(!board->isConnected());
    }
};

QTEST_MAIN(DesktopTestX11SelectionClipboard)
#include "desktop_test_x11_selection_clipboard.moc"
