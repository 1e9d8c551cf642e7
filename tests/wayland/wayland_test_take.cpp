// One whole take in a Wayland session (headless sway): the push-to-talk key is bound in the
// compositor to `vantelo-dictation-step press|release`, which reaches the controller through the
// single-instance channel; audio comes from the session's virtual microphone; the text is
// pasted by the virtual keyboard through the compositor's clipboard-manager protocol, and the
// previous clipboard comes back. The status pill is an overlay surface and never takes the
// focus. Only speech recognition is scripted.
#include "core/clock.h"
#include "dictation/app_controller.h"
#include "shell/app_assembly.h"
#include "platform/linux/atspi_frontmost_application.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/wayland_client.h"
#include "platform/linux/wayland_virtual_keyboard.h"
#include "platform/platform_services.h"
#include "settings/history_store.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "shell/instance_channel.h"
#include "shell/ui/wayland_hud_panel.h"
#include "support/controller_harness.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/wayland_clipboard.h"
#include "support/fake_secret_store.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"
#include "support/ui/fixed_appearance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

constexpr uint32_t keyF9 = 67;

// The process id of the view sway has focused, or 0 (none, or a surface of no window).
qint64 focusedProcess()
{
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!swaymsg.waitForFinished(3000))
        return 0;
    QList<QJsonObject> nodes{QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object()};
    while (!nodes.isEmpty()) {
        const QJsonObject node = nodes.takeFirst();
        if (node.value(QStringLiteral("focused")).toBool())
            return node.value(QStringLiteral("pid")).toInteger();
        for (const char *children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
                nodes << child.toObject();
        }
    }
    return 0;
}

// Warnings about window opacity, which Wayland does not have: the pill must not ask for it.
QAtomicInt opacityWarnings;
QtMessageHandler previousHandler = nullptr;
void countOpacityWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("opacity"), Qt::CaseInsensitive))
        opacityWarnings.fetchAndAddRelaxed(1);
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

class WaylandTestTake : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    FixedAppearance m_appearance;

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), "run inside scripts/wayland-session");
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();

        // What sway offers, and what was chosen for it.
        using M = DictationMechanisms;
        const M &mechanisms = PlatformServices::live().mechanisms;
        QCOMPARE(mechanisms.paste, M::Paste::virtualKeyboard);
        QCOMPARE(mechanisms.clipboard, M::Clipboard::wlrDataControl);
        QCOMPARE(mechanisms.destination, M::Destination::accessibilityBus);
        QCOMPARE(mechanisms.hud, M::HUD::layerShell);
        QVERIFY(PlatformServices::live().makeOverlaySurface);
    }

    void aBoundKeyTakeIsPastedWithTheClipboardRestored()
    {
        previousHandler = qInstallMessageHandler(countOpacityWarnings);
        InstanceChannel channel;
        QVERIFY(channel.listen());
        QVERIFY(WaylandClipboard::setText("Earlier clipboard"));
        QTRY_COMPARE(WaylandClipboard::text(), QByteArray("Earlier clipboard"));

        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY_WITH_TIMEOUT(focusedProcess() == field.processId(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(atspiFrontmostApplication() && atspiFrontmostApplication()->processID == field.processId(), 5000);

        auto speech = std::make_shared<ScriptedSpeechEngine>();
        speech->setSegments({QStringLiteral(" Hello from Wayland.")});
        AppControllerServices services;
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = speech;
        services.speechModels = std::make_shared<InstantModelSource>();
        services.hudPanel = WaylandHUDPanel::factory(&m_appearance, Clock::system());
        Settings settings = ControllerHarness::defaultSettings();
        settings.hotkey = Hotkey::rightControl;
        AppAssembly assembly(settings, std::move(services));
        AppController &controller = assembly.controller();
        QVERIFY(controller.startListening());

        // F9 is bound in the compositor; the binding runs `vantelo-dictation-step press`.
        auto keyboard = WaylandVirtualKeyboard::create(*WaylandClient::shared());
        QVERIFY(keyboard);
        QVERIFY(keyboard->sendKey(keyF9, true));
        QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 5000);
        TestMicrophone microphone;
        QElapsedTimer held;
        held.start();
        QVERIFY(microphone.play(TestMicrophone::tone(1.2)));
        QVERIFY(microphone.waitUntilPlayed());
        QTest::qWait(std::max(0, 1700 - int(held.elapsed())));
        // The pill is up and the field still has the focus.
        QCOMPARE(focusedProcess(), field.processId());
        QVERIFY(keyboard->sendKey(keyF9, false));

        QVERIFY2(field.waitForText(QStringLiteral("Hello from Wayland."), 10000),
                 qPrintable(QStringLiteral("field '%1', error '%2', transcriptions %3")
                                .arg(field.text(), controller.lastError().value_or(QString()))
                                .arg(speech->transcriptions().size())));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(WaylandClipboard::text(), QByteArray("Earlier clipboard"), 5000);
        QCOMPARE(focusedProcess(), field.processId());

        QCOMPARE(speech->transcriptions().size(), 1);
        QVERIFY(speech->transcriptions()[0].sampleCount >= std::size_t(1.1 * TestMicrophone::sampleRate));
        QCOMPARE(controller.historyStore().entries().size(), 1);
        QCOMPARE(controller.historyStore().entries()[0].text, field.text());
        QVERIFY(!controller.lastError());
        qInstallMessageHandler(previousHandler);
        QCOMPARE(opacityWarnings.loadRelaxed(), 0);
    }
};

QTEST_MAIN(WaylandTestTake)
#include "wayland_test_take.moc"
