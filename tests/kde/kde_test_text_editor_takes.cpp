// GNOME Text Editor in front on a real KDE Plasma 5.27 Wayland session, its document focused all
// along: takes one after another are each verified at the press and the release and pasted,
// none refused. Where one is refused, the log says what exactly failed. Only speech recognition
// is scripted.
#include "dictation/app_controller.h"
#include "dictation/hotkey_engine.h"
#include "platform/linux/atspi_frontmost_application.h"
#include "settings/history_store.h"
#include "shell/app_assembly.h"
#include "support/desktop/desktop_take_controller.h"
#include "support/desktop/desktop_take_session.h"
#include "support/desktop/kde_shortcut_take.h"
#include "support/desktop/test_microphone.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// False as well when no front application is reported, so it can be polled while the editor is
// still starting.
bool inFront(qint64 processID)
{
    const auto front = atspiFrontmostApplication();
    return front && front->processID == processID;
}

} // namespace

class KdeTestTextEditorTakes : public QObject {
    Q_OBJECT

    DesktopTakeSession m_session;
    // Declared after the session, so it is destroyed before it.
    KdeShortcutTake m_take;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-text-editor")).isEmpty())
            QSKIP("GNOME Text Editor is not installed (scripts/install-deps --test)");
        if (!m_session.start(DesktopTakeSession::kde,
                             {.destination = DictationMechanisms::Destination::accessibilityBus}))
            return;
        QVERIFY2(m_take.start(), qPrintable(m_take.error()));
    }

    void everyTakeIntoTheDocumentIsPasted()
    {
        QProcess editor;
        // The editor's error output goes straight to the test's own log.
        editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Draws in software, so the editor does not depend on a working GPU.
        environment.insert(QStringLiteral("GSK_RENDERER"), QStringLiteral("cairo"));
        editor.setProcessEnvironment(environment);
        // Standalone keeps the window in this process instead of handing it to a running instance;
        // the checks below compare against this process's ID.
        editor.start(QStringLiteral("gnome-text-editor"), {QStringLiteral("--standalone")});
        QVERIFY(editor.waitForStarted(5000));
        // Runs on every way out, since a failed QVERIFY returns early. The controller is declared
        // later, so it is gone before the editor is stopped.
        const auto stop = qScopeGuard([&editor] {
            editor.terminate();
            if (!editor.waitForFinished(5000)) {
                editor.kill();
                editor.waitForFinished(2000);
            }
        });
        const qint64 pid = editor.processId();
        QTRY_VERIFY_WITH_TIMEOUT(inFront(pid), 30000);
        // Being in front is not enough: the focus probe must also succeed for the editor before
        // the first take.
        QTRY_VERIFY_WITH_TIMEOUT(DestinationProbes::live().probeFocus(qint32(pid)), 20000);

        DesktopTakeController app(Hotkey::f9);
        AppController &controller = app.controller();
        QVERIFY(controller.startListening());
        QTRY_VERIFY_WITH_TIMEOUT(controller.hotkey().unavailableReason().isEmpty(), 10000);

        constexpr int takes = 6;
        for (int i = 0; i < takes; ++i) {
            const QString said = QStringLiteral("Take number %1.").arg(i + 1);
            // The segment starts with a space that the pasted text must not have: " Take number
            // 1." has to arrive as "Take number 1.".
            app.speech->setSegments({QLatin1Char(' ') + said});
            m_take.speak(controller, pid, TestMicrophone::tone(1.0), 1400);
            // The number makes each text unique, so in the second round the entry left by "Take
            // number 1." cannot end the wait early. The empty check comes first because first()
            // needs an element.
            QTRY_VERIFY_WITH_TIMEOUT(!controller.lifecycle().pending.isEmpty()
                                         && controller.lifecycle().pending.first().text == said
                                         && !controller.isWorking(),
                                     15000);
            // Checked apart from the wait, so a refused take fails with its notice instead of a
            // bare timeout.
            QVERIFY2(controller.lifecycle().pending.first().completed,
                     qPrintable(controller.lifecycle().pending.first().notice));
        }
        QCOMPARE(app.assembly().historyStore().entries().size(), takes);
        QVERIFY(inFront(pid));
    }
};

QTEST_MAIN(KdeTestTextEditorTakes)
#include "kde_test_text_editor_takes.moc"
