// What a Wayland session (headless sway) tells Vantelo besides the take itself: the application
// in front named by its application id as on X11, and the clipboard counting only the fetch
// that follows the paste keystroke, not a clipboard manager's read of every new selection.
#include "platform/linux/atspi_frontmost_application.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/wayland_client.h"
#include "platform/linux/wayland_data_control_clipboard.h"
#include "platform/paste_keystroke.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/wayland_clipboard.h"
#include "support/temporary_home.h"

#include <QtTest>

class WaylandTestDesktopFacts : public QObject {
    Q_OBJECT

    TemporaryHome m_home;

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), "run inside scripts/wayland-session");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();
    }

    void theApplicationInFrontIsNamedByItsAppId()
    {
        TestTextField field;
        QVERIFY(field.show({QStringLiteral("--app-id"), QStringLiteral("org.example.E2ETarget")}));
        QTRY_VERIFY_WITH_TIMEOUT(
            atspiFrontmostApplication() && atspiFrontmostApplication()->processID == field.processId(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(atspiFrontmostApplication()->bundleID.value_or(QString()),
                                  QStringLiteral("org.example.E2ETarget"), 20000);
    }

    void onlyTheFetchAfterThePasteKeystrokeCounts()
    {
        int keystrokes = 0;
        auto pasteboard = WaylandDataControlClipboard::create(*WaylandClient::shared());
        const PasteKeystroke keystroke = [&](PasteShortcut) {
            ++keystrokes;
            return true;
        };
        QVERIFY(pasteboard);
        pasteboard->clearContents();
        QVERIFY(pasteboard->setString(QStringLiteral("Dictated words")));

        // A clipboard manager copies the new selection at once: not the target's fetch.
        QCOMPARE(WaylandClipboard::text(), QByteArray("Dictated words"));
        QVERIFY(!pasteboard->pasteFetched());

        pasteboard->expectPaste();
        QVERIFY(keystroke(PasteShortcut::ctrlV));
        QCOMPARE(keystrokes, 1);
        QVERIFY(!pasteboard->pasteFetched());
        QCOMPARE(WaylandClipboard::text(), QByteArray("Dictated words"));
        QTRY_VERIFY_WITH_TIMEOUT(pasteboard->pasteFetched(), 10000);

        // New text: nothing fetched yet, whatever happened to the last.
        QVERIFY(pasteboard->setString(QStringLiteral("More words")));
        QVERIFY(!pasteboard->pasteFetched());
    }
};

QTEST_MAIN(WaylandTestDesktopFacts)
#include "wayland_test_desktop_facts.moc"
