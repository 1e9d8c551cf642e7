// The destination checks against a real GTK 4 application: GTK 4.8 marks nothing below its
// windows as showing, says `sensitive` instead of `enabled` and names its roles its own way, yet
// its focused text view is a verified destination, while its password entry, a text view that
// cannot be edited and a focus that moved to another field are still refused. Runs on the X11
// test session, and on GNOME (scripts/gnome-session) as gnome/desktop_test_gtk4_destination.
#include "dictation/dictation_destination.h"
#include "platform/linux/linux_platform.h"
#include "support/desktop/gtk4_test_editor.h"
#include "support/desktop/mutter_remote_keyboard.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

constexpr int keysymShiftL = 0xffe1;

bool inFront(qint64 processID)
{
    const auto app = DestinationProbes::live().frontmostApplication();
    return app && app->processID == processID;
}

bool inFront(const Gtk4TestEditor &editor)
{
    return inFront(editor.processId());
}

QString describe(const std::optional<DestinationFocus> &focus)
{
    if (!focus)
        return QStringLiteral("no focused field read");
    return QStringLiteral("%1 %2: role '%3' subrole '%4' editable %5 enabled %6")
        .arg(focus->window.path, focus->field.path, focus->role, focus->subrole.value_or(QStringLiteral("-")))
        .arg(focus->editable)
        .arg(focus->enabled.value_or(false));
}

QString describe(const DictationDestination &destination)
{
    return QStringLiteral("release check %1 (failure %2), focus at the press %3, focus now %4")
        .arg(int(destination.release.kind))
        .arg(int(destination.release.failure))
        .arg(describe(destination.focus), describe(DestinationProbes::live().probeFocus(destination.processID)));
}

} // namespace

class DesktopTestGtk4Destination : public QObject {
    Q_OBJECT

    std::unique_ptr<MutterRemoteKeyboard> m_keyboard;
    std::unique_ptr<Gtk4TestEditor> m_editor;

private slots:
    void initTestCase()
    {
        if (!Gtk4TestEditor::available())
            QSKIP("no python3 with GTK 4's bindings (scripts/install-deps --test)");
        // A GTK 4 window is active only while it has the keyboard's focus, and a headless GNOME
        // Shell has no keyboard until a remote-desktop session has typed on it; a user's desktop
        // has one all along, and so does this session from here on.
        if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("GNOME")) {
            m_keyboard = std::make_unique<MutterRemoteKeyboard>();
            QVERIFY2(m_keyboard->tap(keysymShiftL), qPrintable(m_keyboard->error()));
        }
        installLinuxPlatformServices();
        m_editor = std::make_unique<Gtk4TestEditor>();
        QVERIFY2(m_editor->show(), qPrintable(m_editor->log()));
        QTRY_VERIFY_WITH_TIMEOUT(inFront(*m_editor), 15000);
    }

    void cleanupTestCase()
    {
        m_editor.reset();
        m_keyboard.reset();
    }

    void theFocusedFieldDecidesTheVerdict_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("verified");
        QTest::newRow("text view") << "text" << true;
        QTest::newRow("entry") << "entry" << true;
        QTest::newRow("password entry") << "password" << false;
        QTest::newRow("text view that cannot be edited") << "readonly" << false;
    }
    void theFocusedFieldDecidesTheVerdict()
    {
        QFETCH(QString, field);
        QFETCH(bool, verified);
        QVERIFY2(m_editor->focus(field), qPrintable(m_editor->log()));
        QTRY_VERIFY_WITH_TIMEOUT(inFront(*m_editor), 10000);

        const DictationDestination captured = DictationDestination::capture();
        QCOMPARE(captured.processID, qint32(m_editor->processId()));
        if (verified) {
            // The application answers over AT-SPI on its own time: the verdict is asked until it
            // has the field, as a key press a moment after a start would be.
            DictationDestination destination;
            QTRY_VERIFY2_WITH_TIMEOUT((destination = captured.resolveFocusAtPress(DestinationProbes::live())).focus,
                                      qPrintable(describe(destination)), 10000);
            QVERIFY2(destination.focus->isVerifiedTextField(), qPrintable(describe(destination)));
            QCOMPARE(destination.focus->role, QStringLiteral("text"));
            destination = destination.checkAtRelease(DestinationProbes::live());
            QVERIFY2(destination.release == DictationDestination::ReleaseCheck::matched(),
                     qPrintable(describe(destination)));
            QVERIFY(destination.verify(DestinationProbes::live(), destination.focus).succeeded());
        } else {
            // Read for certain first, so that a refusal is the field's and not a slow answer's.
            QTRY_VERIFY_WITH_TIMEOUT(DestinationProbes::live().probeFocus(captured.processID), 10000);
            const auto destination = captured.resolveFocusAtPress(DestinationProbes::live());
            QVERIFY2(destination.release
                         == DictationDestination::ReleaseCheck::failed(DestinationFailure::fieldUnverified),
                     qPrintable(describe(destination)));
        }
    }

    // Pressed in the text view, released in the entry: the paste is refused.
    void aFocusMovedToAnotherFieldIsRefused()
    {
        QVERIFY(m_editor->focus(QStringLiteral("text")));
        DictationDestination destination;
        QTRY_VERIFY_WITH_TIMEOUT(
            (destination = DictationDestination::capture().resolveFocusAtPress(DestinationProbes::live())).focus,
            10000);
        QVERIFY(m_editor->focus(QStringLiteral("entry")));
        QTRY_VERIFY_WITH_TIMEOUT(DestinationProbes::live().probeFocus(destination.processID)
                                     && DestinationProbes::live().probeFocus(destination.processID)->field
                                         != destination.focus->field,
                                 10000);
        const auto released = destination.checkAtRelease(DestinationProbes::live());
        QVERIFY(released.release == DictationDestination::ReleaseCheck::failed(DestinationFailure::targetChanged));
        QCOMPARE(destination.verify(DestinationProbes::live(), destination.focus).failure,
                 DestinationFailure::targetChanged);
    }

    // A GTK 4 application as users have it: the new document of GNOME Text Editor 43, whose text
    // lies a dozen elements below the window, none of them showing.
    void gnomeTextEditorsDocumentIsAVerifiedDestination()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-text-editor"));
        if (program.isEmpty())
            QSKIP("GNOME Text Editor is not installed (scripts/install-deps --test)");
        QProcess editor;
        editor.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GSK_RENDERER"), QStringLiteral("cairo"));
        editor.setProcessEnvironment(environment);
        editor.start(program, {QStringLiteral("--standalone")});
        QVERIFY(editor.waitForStarted(5000));
        const auto stop = qScopeGuard([&editor] {
            editor.terminate();
            if (!editor.waitForFinished(5000)) {
                editor.kill();
                editor.waitForFinished(2000);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(inFront(editor.processId()), 30000);

        const DictationDestination captured = DictationDestination::capture();
        DictationDestination destination;
        QTRY_VERIFY2_WITH_TIMEOUT((destination = captured.resolveFocusAtPress(DestinationProbes::live())).focus,
                                  qPrintable(describe(destination)), 20000);
        QVERIFY2(destination.focus->isVerifiedTextField(), qPrintable(describe(destination)));
        QCOMPARE(destination.focus->role, QStringLiteral("text"));
        destination = destination.checkAtRelease(DestinationProbes::live());
        QVERIFY2(destination.release == DictationDestination::ReleaseCheck::matched(),
                 qPrintable(describe(destination)));
    }
};

QTEST_MAIN(DesktopTestGtk4Destination)
#include "desktop_test_gtk4_destination.moc"
