// One whole take in a Wayland session (headless sway): the push-to-talk key is bound in the
// compositor to `vantelo-dictation-step press|release`, which reaches the controller through the
// single-instance channel; audio comes from the session's virtual microphone; the text is
// pasted by the virtual keyboard through the compositor's clipboard-manager protocol, and the
// previous clipboard comes back. The status pill is an overlay surface and never takes the
// focus. Only speech recognition is scripted.
#include "dictation/app_controller.h"
#include "platform/linux/wayland_client.h"
#include "platform/linux/wayland_virtual_keyboard.h"
#include "platform/platform_services.h"
#include "settings/history_store.h"
#include "shell/app_assembly.h"
#include "shell/instance_channel.h"
#include "support/desktop/desktop_take_controller.h"
#include "support/desktop/desktop_take_session.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/wayland_clipboard.h"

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

    DesktopTakeSession m_session;

private slots:
    void initTestCase()
    {
        // What sway offers, and what was chosen for it.
        using M = DictationMechanisms;
        if (!m_session.start(DesktopTakeSession::wayland,
                             {.destination = M::Destination::accessibilityBus,
                              .paste = M::Paste::virtualKeyboard,
                              .clipboard = M::Clipboard::wlrDataControl,
                              .hud = M::HUD::layerShell}))
            return;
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
        QTRY_VERIFY_WITH_TIMEOUT(field.isFrontmost(), 5000);

        DesktopTakeController app(Hotkey::rightControl);
        app.speech->setSegments({QStringLiteral(" Hello from Wayland.")});
        AppController &controller = app.controller();
        QVERIFY(controller.startListening());

        // F9 is bound in the compositor; the binding runs `vantelo-dictation-step press`.
        auto keyboard = WaylandVirtualKeyboard::create(*WaylandClient::shared());
        QVERIFY(keyboard);
        QVERIFY(keyboard->sendKey(keyF9, true));
        QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 5000);
        QVERIFY(TestMicrophone::playWhileHolding(TestMicrophone::tone(1.2), 1700));
        // The pill is up and the field still has the focus.
        QCOMPARE(focusedProcess(), field.processId());
        QVERIFY(keyboard->sendKey(keyF9, false));

        QVERIFY2(app.pasted(field, QStringLiteral("Hello from Wayland."), "Earlier clipboard", 10000),
                 qPrintable(app.describe(field)));
        QCOMPARE(focusedProcess(), field.processId());

        QCOMPARE(app.speech->transcriptions().size(), 1);
        QVERIFY(app.speech->transcriptions()[0].sampleCount >= std::size_t(1.1 * TestMicrophone::sampleRate));
        QCOMPARE(app.assembly().historyStore().entries().size(), 1);
        QCOMPARE(app.assembly().historyStore().entries()[0].text, field.text());
        QVERIFY(!controller.lastError());
        qInstallMessageHandler(previousHandler);
        QCOMPARE(opacityWarnings.loadRelaxed(), 0);
    }
};

QTEST_MAIN(WaylandTestTake)
#include "wayland_test_take.moc"
