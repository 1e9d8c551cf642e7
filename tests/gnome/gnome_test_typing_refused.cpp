// Takes on a real GNOME Shell 43 Wayland session after the user answered Cancel in the desktop
// portal's "Remote desktop" dialog: nothing is typed until Vantelo starts again, and each result
// says so and how to allow pasting again (the same session as gnome_test_take, where the dialog
// is approved; a process keeps its answer, so the refusal needs a process of its own).
#include "dictation/app_controller.h"
#include "platform/platform_services.h"
#include "support/desktop/atspi_test_reader.h"
#include "support/desktop/desktop_take_controller.h"
#include "support/desktop/desktop_take_session.h"
#include "support/desktop/gnome_portal_dialog.h"
#include "support/desktop/gnome_shortcut_take.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"

#include <QtTest>

namespace {

std::optional<DictationLifecycle::Pending> waitingResult(const AppController &controller, const QString &text)
{
    for (const DictationLifecycle::Pending &entry : controller.lifecycle().pending) {
        if (entry.text == text)
            return entry;
    }
    return std::nullopt;
}

} // namespace

class GnomeTestTypingRefused : public QObject {
    Q_OBJECT

    GnomeShortcutTake m_take; // before the session's temporary home: it keeps the session's settings
    DesktopTakeSession m_session;

private slots:
    void initTestCase()
    {
        using M = DictationMechanisms;
        if (!m_session.start(DesktopTakeSession::gnome,
                             {.destination = M::Destination::accessibilityBus,
                              .paste = M::Paste::remoteDesktopPortal,
                              .clipboard = M::Clipboard::xwaylandSelection,
                              .hud = M::HUD::notification}))
            return;
        QVERIFY2(m_take.setUp(qEnvironmentVariable("VANTELO_DICTATION_STEP")), qPrintable(m_take.error()));
    }

    void resultsAfterCancelSayHowToAllowPastingAgain()
    {
        TestTextField field;
        QVERIFY(field.show({QStringLiteral("--title"), QStringLiteral("GNOME editor")}));
        const pid_t editor = pid_t(field.processId());
        QTRY_VERIFY_WITH_TIMEOUT(AtspiTestReader::activeWindowProcesses() == QList<pid_t>{editor}, 15000);

        DesktopTakeController app(Hotkey::f9);
        AppController &controller = app.controller();
        QVERIFY(controller.startListening());
        const PlatformServices &platform = PlatformServices::live();
        QVERIFY(platform.typingRefused);

        // The first paste asks; the user answers Cancel.
        app.speech->setSegments({QStringLiteral(" Asked first.")});
        m_take.speak(controller, TestMicrophone::tone(1.2), 1700);
        QVERIFY(GnomePortalDialog::answer(false));
        QTRY_VERIFY_WITH_TIMEOUT(platform.typingRefused(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(AtspiTestReader::activeWindowProcesses() == QList<pid_t>{editor}, 15000);

        // The next take is not typed, is not asked about again, and its result tells the way out.
        app.speech->setSegments({QStringLiteral(" Refused since.")});
        m_take.speak(controller, TestMicrophone::tone(1.2), 1700);
        QTRY_VERIFY_WITH_TIMEOUT(waitingResult(controller, QStringLiteral("Refused since.")), 15000);
        const QString notice = waitingResult(controller, QStringLiteral("Refused since."))->notice;
        QVERIFY2(notice.contains(QStringLiteral("you answered Cancel")), qPrintable(notice));
        QVERIFY2(notice.contains(QStringLiteral("To allow pasting again, quit Vantelo and start it again")),
                 qPrintable(notice));
        QVERIFY2(notice.contains(QStringLiteral("\"Share\"")), qPrintable(notice));
        QVERIFY2(!notice.contains(QStringLiteral("paste dispatched")), qPrintable(notice));
        QTest::qWait(1000);
        QVERIFY2(field.text().isEmpty(), qPrintable(field.text()));
        const pid_t backend = GnomePortalDialog::backendProcess();
        QVERIFY2(backend == 0 || GnomePortalDialog::buttonName(backend, QStringLiteral("Share")).isEmpty(),
                 "the desktop was asked again");
    }
};

QTEST_MAIN(GnomeTestTypingRefused)
#include "gnome_test_typing_refused.moc"
