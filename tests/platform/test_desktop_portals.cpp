// The portal paths of GNOME and KDE Wayland sessions, against a double of the desktop portal
// that owns its real name on a private bus: the push-to-talk shortcut (bound once, kept across
// restarts, press and release from Activated and Deactivated) and the remote-desktop keyboard
// (approved once, its restore token kept and offered again, Ctrl+V as keysyms).
#include "platform/desktop_portal.h"
#include "platform/dictation_command.h"
#include "platform/linux/portal_global_shortcuts_key_source.h"
#include "platform/linux/portal_remote_desktop_keyboard.h"
#include "platform/portal_file_chooser.h"
#include "support/portal_double.h"
#include "support/private_bus.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Shortcut = PortalDouble::Shortcut;
using Shortcuts = PortalDouble::Shortcuts;

} // namespace

class TestDesktopPortals : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<PortalDouble> m_portal;
    int m_connections = 0;

    QDBusConnection client() { return m_bus->connect(QStringLiteral("client-%1").arg(++m_connections)); }

private slots:
    void init()
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY(m_bus->isValid());
        m_portal = std::make_unique<PortalDouble>(m_bus->connect(QStringLiteral("portal")));
        QVERIFY(m_portal->serve());
    }

    void cleanup()
    {
        m_portal.reset();
        m_bus.reset();
    }

    void aFirstStartBindsTheShortcutAndFollowsItsKey()
    {
        PortalGlobalShortcutsKeySource source(client());
        QSignalSpy events(&source, &KeyEventSource::keyEvent);
        QVERIFY(source.start(Hotkey::f9));
        QTRY_VERIFY(source.isBound());
        QCOMPARE(m_portal->methods(), (QStringList{"CreateSession", "ListShortcuts", "BindShortcuts"}));
        Shortcuts asked;
        m_portal->calls[2].arguments.at(1).value<QDBusArgument>() >> asked;
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].id, PortalGlobalShortcutsKeySource::shortcutId);
        QCOMPARE(asked[0].properties.value("preferred_trigger").toString(), QStringLiteral("F9"));
        QCOMPARE(source.trigger(), QStringLiteral("F9"));
        QVERIFY(source.unavailableReason().isEmpty());

        const int key = hotkeyKeyCode(Hotkey::f9);
        m_portal->emitShortcut("Activated", m_portal->session, PortalGlobalShortcutsKeySource::shortcutId);
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(source.isKeyDown(key), std::optional<bool>(true));
        // Another shortcut, or another session's, is not ours.
        m_portal->emitShortcut("Deactivated", m_portal->session, QStringLiteral("something-else"));
        m_portal->emitShortcut("Deactivated", QStringLiteral("/org/freedesktop/portal/desktop/session/other"),
                               PortalGlobalShortcutsKeySource::shortcutId);
        m_portal->emitShortcut("Deactivated", m_portal->session, PortalGlobalShortcutsKeySource::shortcutId);
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events[0][1].value<KeyEventSource::Action>(), KeyEventSource::Action::press);
        QCOMPARE(events[1][1].value<KeyEventSource::Action>(), KeyEventSource::Action::release);
        QCOMPARE(events[1][0].toInt(), key);
        QCOMPARE(source.isKeyDown(key), std::optional<bool>(false));

        // A signal of the same shape from anybody but the portal is ignored.
        QDBusConnection impostor = client();
        QDBusMessage fake
            = QDBusMessage::createSignal(DesktopPortal::path, DesktopPortal::globalShortcutsInterface, "Activated");
        fake << QVariant::fromValue(QDBusObjectPath(m_portal->session)) << PortalGlobalShortcutsKeySource::shortcutId
             << quint64(1) << QVariantMap();
        impostor.send(fake);
        QTest::qWait(200);
        QCOMPARE(events.size(), 2);
    }

    void aKeptBindingIsUsedWithoutAskingAgain()
    {
        m_portal->kept
            = {{PortalGlobalShortcutsKeySource::shortcutId, {{"trigger_description", QStringLiteral("Ctrl+Alt+D")}}}};
        PortalGlobalShortcutsKeySource source(client());
        QVERIFY(source.start(Hotkey::rightControl));
        QTRY_VERIFY(source.isBound());
        QTest::qWait(100);
        QCOMPARE(m_portal->methods(), (QStringList{"CreateSession", "ListShortcuts"}));
        QCOMPARE(source.trigger(), QStringLiteral("Ctrl+Alt+D"));
    }

    void aCancelledBindingSaysWhatToDo()
    {
        m_portal->bindResponse = 1;
        PortalGlobalShortcutsKeySource source(client());
        QSignalSpy events(&source, &KeyEventSource::keyEvent);
        QVERIFY(source.start(Hotkey::rightControl));
        QTRY_VERIFY(!source.unavailableReason().isEmpty());
        QVERIFY(!source.isBound());
        QVERIFY(source.unavailableReason().contains(QLatin1String("vantelo-dictation-step")));
        // No modifier alone is proposed as a trigger.
        Shortcuts asked;
        m_portal->calls.constLast().arguments.at(1).value<QDBusArgument>() >> asked;
        QVERIFY(!asked.value(0).properties.contains("preferred_trigger"));
        QCOMPARE(source.isKeyDown(hotkeyKeyCode(Hotkey::rightControl)), std::nullopt);
    }

    void theRemoteKeyboardIsApprovedOnceAndTypesCtrlV()
    {
        QString stored;
        PortalRemoteDesktopKeyboard::TokenStore tokens{[&] { return stored; },
                                                       [&](const QString &token) { stored = token; }};
        {
            PortalRemoteDesktopKeyboard keyboard(tokens, client());
            QVERIFY(!keyboard.paste(PasteShortcut::ctrlV)); // not started yet
            QSignalSpy started(&keyboard, &PortalRemoteDesktopKeyboard::started);
            keyboard.start();
            QTRY_COMPARE(started.size(), 1);
            QVERIFY(started[0][0].toBool());
            QCOMPARE(stored, QStringLiteral("token-1"));
            QVERIFY(keyboard.remembersApproval());
            QCOMPARE(m_portal->methods(), (QStringList{"CreateSession", "Get", "SelectDevices", "Start"}));
            const QVariantMap select = qdbus_cast<QVariantMap>(m_portal->calls[2].arguments.constLast());
            QCOMPARE(select.value("types").toUInt(), 1u);
            QCOMPARE(select.value("persist_mode").toUInt(), 2u);
            QVERIFY(!select.contains("restore_token"));

            m_portal->calls.clear();
            QVERIFY(keyboard.paste(PasteShortcut::ctrlShiftV));
            QTRY_COMPARE(m_portal->calls.size(), 6);
            QList<QPair<int, uint>> keys;
            for (const auto &call : m_portal->calls) {
                QCOMPARE(call.method, QStringLiteral("NotifyKeyboardKeysym"));
                QCOMPARE(call.arguments[0].value<QDBusObjectPath>().path(), m_portal->session);
                keys.append({call.arguments[2].toInt(), call.arguments[3].toUInt()});
            }
            const QList<QPair<int, uint>> expected{{0xffe3, 1}, {0xffe1, 1}, {0x76, 1},
                                                   {0x76, 0},   {0xffe1, 0}, {0xffe3, 0}};
            QCOMPARE(keys, expected);
            // One at a time: a portal may handle calls that arrive together in any order.
            QCOMPARE(m_portal->maxUnansweredKeys, 1);
            QTRY_VERIFY(!keyboard.isTyping());
        }
        // The next run offers the kept token, and keeps the new one.
        m_portal->calls.clear();
        PortalRemoteDesktopKeyboard again(tokens, client());
        QSignalSpy started(&again, &PortalRemoteDesktopKeyboard::started);
        again.start();
        QTRY_COMPARE(started.size(), 1);
        QCOMPARE(qdbus_cast<QVariantMap>(m_portal->calls[2].arguments.constLast()).value("restore_token").toString(),
                 QStringLiteral("token-1"));
        QCOMPARE(stored, QStringLiteral("token-2"));
    }

    // GNOME 43: the first version of the portal knows no persistence. Nothing is asked for that it
    // cannot give, no token is kept, and the caller learns that the next start asks again. A
    // session the desktop closes types no more until it is started again.
    void aFirstVersionPortalIsApprovedForTheSessionOnly()
    {
        m_portal->remoteDesktopVersion = 1;
        QString stored;
        PortalRemoteDesktopKeyboard keyboard({[&] { return stored; }, [&](const QString &token) { stored = token; }},
                                             client());
        QVERIFY(!keyboard.hasKeptApproval());
        QSignalSpy started(&keyboard, &PortalRemoteDesktopKeyboard::started);
        keyboard.start();
        QVERIFY(keyboard.isStarting());
        QTRY_COMPARE(started.size(), 1);
        QVERIFY(started[0][0].toBool());
        QVERIFY(!keyboard.remembersApproval());
        QVERIFY(!keyboard.wasRefused());
        QVERIFY(stored.isEmpty());
        const QVariantMap select = qdbus_cast<QVariantMap>(m_portal->calls[2].arguments.constLast());
        QCOMPARE(m_portal->calls[2].method, QStringLiteral("SelectDevices"));
        QCOMPARE(select.keys(), (QStringList{"handle_token", "types"}));
        QVERIFY(keyboard.paste(PasteShortcut::ctrlV));

        QDBusMessage closed = QDBusMessage::createSignal(
            m_portal->session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
        closed << QVariantMap();
        m_bus->connect(QStringLiteral("portal")).send(closed);
        QTRY_VERIFY(!keyboard.isStarted());
        QVERIFY(!keyboard.paste(PasteShortcut::ctrlV));
    }

    void aRefusedRemoteKeyboardNeverTypes()
    {
        m_portal->startResponse = 1;
        QString stored = QStringLiteral("old-token");
        PortalRemoteDesktopKeyboard keyboard({[&] { return stored; }, [&](const QString &token) { stored = token; }},
                                             client());
        QSignalSpy started(&keyboard, &PortalRemoteDesktopKeyboard::started);
        keyboard.start();
        QTRY_COMPARE(started.size(), 1);
        QVERIFY(!started[0][0].toBool());
        QVERIFY(!keyboard.isStarted());
        QVERIFY(keyboard.wasRefused());
        m_portal->calls.clear();
        QVERIFY(!keyboard.paste(PasteShortcut::ctrlV));
        QTest::qWait(100);
        QVERIFY(m_portal->calls.isEmpty());
        QCOMPARE(stored, QStringLiteral("old-token"));
    }

    // No portal where one was expected (it went away, or never came): the request fails at once,
    // nothing is refused, so the next paste may ask again.
    void aMissingPortalIsNotARefusal()
    {
        PrivateBus empty;
        QVERIFY(empty.isValid());
        PortalRemoteDesktopKeyboard keyboard({}, empty.connect(QStringLiteral("lonely")));
        QSignalSpy started(&keyboard, &PortalRemoteDesktopKeyboard::started);
        keyboard.start();
        QTRY_COMPARE(started.size(), 1);
        QVERIFY(!started[0][0].toBool());
        QVERIFY(!keyboard.wasRefused());
        QVERIFY(!keyboard.isStarting());
    }

    // A portal that fails or never answers holds nothing up for long: the questions that show
    // nothing get a few seconds, the approval dialog (Start) the time a user needs. A request
    // given up on is closed (its dialog goes away) and is no refusal, so the next paste asks again.
    void aRemoteKeyboardIsGivenUpOnInTimeButNotWhileTheUserAnswers_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("closed");
        QTest::newRow("CreateSession never answers")
            << "CreateSession" << PortalDouble::never << false << false << true;
        QTest::newRow("SelectDevices never answers")
            << "SelectDevices" << PortalDouble::never << false << false << true;
        QTest::newRow("CreateSession fails") << "CreateSession" << 0 << true << false << false;
        QTest::newRow("Start fails") << "Start" << 0 << true << false << false;
        QTest::newRow("the user approves after a while") << "Start" << 2500 << false << true << false;
        QTest::newRow("nobody answers the approval") << "Start" << PortalDouble::never << false << false << true;
    }

    void aRemoteKeyboardIsGivenUpOnInTimeButNotWhileTheUserAnswers()
    {
        QFETCH(QString, method);
        QFETCH(int, delayMs);
        QFETCH(bool, fails);
        QFETCH(bool, starts);
        QFETCH(bool, closed);
        if (fails)
            m_portal->failing << method;
        else
            m_portal->answerDelayMs.insert(method, delayMs);
        QString stored;
        PortalRemoteDesktopKeyboard keyboard({[&] { return stored; }, [&](const QString &token) { stored = token; }},
                                             client(), nullptr, {1000, 5000});
        QSignalSpy started(&keyboard, &PortalRemoteDesktopKeyboard::started);
        keyboard.start();
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
        QCOMPARE(started[0][0].toBool(), starts);
        QCOMPARE(keyboard.isStarted(), starts);
        QVERIFY(!keyboard.isStarting());
        QVERIFY(!keyboard.wasRefused());
        // The close travels over the bus after the keyboard has given up.
        if (closed)
            QTRY_VERIFY_WITH_TIMEOUT(!m_portal->closedRequests.isEmpty(), 10000);
        else
            QVERIFY(m_portal->closedRequests.isEmpty());
        if (starts)
            return;
        QVERIFY(!keyboard.paste(PasteShortcut::ctrlV));

        // The portal is back: the next paste's question is answered.
        m_portal->failing.clear();
        m_portal->answerDelayMs.clear();
        keyboard.start();
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 20000);
        QVERIFY(started[1][0].toBool());
        QVERIFY(keyboard.paste(PasteShortcut::ctrlV));
        QTRY_VERIFY(!keyboard.isTyping());
    }

    // The same for the push-to-talk shortcut: listing it is a quick question, binding it may wait
    // for the user's dialog, and a binding nobody answers ends in the route that works instead.
    void aShortcutBindingIsGivenUpOnInTimeButNotWhileTheUserAnswers_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("binds");
        QTest::newRow("listing never answers") << "ListShortcuts" << PortalDouble::never << true;
        QTest::newRow("the user binds after a while") << "BindShortcuts" << 2500 << true;
        QTest::newRow("nobody answers the binding") << "BindShortcuts" << PortalDouble::never << false;
    }

    void aShortcutBindingIsGivenUpOnInTimeButNotWhileTheUserAnswers()
    {
        QFETCH(QString, method);
        QFETCH(int, delayMs);
        QFETCH(bool, binds);
        m_portal->answerDelayMs.insert(method, delayMs);
        PortalGlobalShortcutsKeySource source(client(), nullptr, 1000, 5000);
        QVERIFY(source.start(Hotkey::f9));
        QTRY_VERIFY_WITH_TIMEOUT(source.state() != PortalGlobalShortcutsKeySource::State::opening, 20000);
        QCOMPARE(source.isBound(), binds);
        if (binds) {
            QCOMPARE(source.trigger(), QStringLiteral("F9"));
            return;
        }
        QCOMPARE(source.state(), PortalGlobalShortcutsKeySource::State::failed);
        QVERIFY2(source.unavailableReason().contains(
                     QString(QLatin1Char('"') + dictationStepCommandLine(DictationCommand::toggle) + QLatin1Char('"'))),
                 qPrintable(source.unavailableReason()));
        QTRY_COMPARE_WITH_TIMEOUT(m_portal->closedRequests.size(), 1, 10000);
    }

    // The desktop's own file chooser: asked with the window it belongs to, the formats and the
    // folder; its choice comes back as a path, a cancel as nothing chosen.
    void theDesktopsFileChooserPicksTheFile()
    {
        PortalFileChooser::Request request;
        request.title = QStringLiteral("Import meeting audio");
        request.acceptLabel = QStringLiteral("Import");
        request.filters = {{QStringLiteral("Audio"), {QStringLiteral("*.wav"), QStringLiteral("*.m4a")}}};
        request.folder = QStringLiteral("/home/someone/Music");
        request.parentWindow = PortalFileChooser::windowIdentifier(0x1e00004, true);
        QCOMPARE(request.parentWindow, QStringLiteral("x11:1e00004"));

        QCOMPARE(PortalFileChooser::openFile(client(), request),
                 std::optional<QString>(QStringLiteral("/home/someone/Music/stand-up.m4a")));
        QCOMPARE(m_portal->methods(), QStringList{QStringLiteral("OpenFile")});
        const QVariantList arguments = m_portal->calls[0].arguments;
        QCOMPARE(arguments.at(0).toString(), QStringLiteral("x11:1e00004"));
        QCOMPARE(arguments.at(1).toString(), QStringLiteral("Import meeting audio"));
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.at(2));
        QCOMPARE(options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Import"));
        QCOMPARE(options.value(QStringLiteral("current_folder")).toByteArray(), QByteArray("/home/someone/Music", 20));
        QVERIFY(options.value(QStringLiteral("modal")).toBool());
        QCOMPARE(options.value(QStringLiteral("filters")).value<QDBusArgument>().currentSignature(),
                 QStringLiteral("a(sa(us))"));

        m_portal->chooserResponse = 1;
        QCOMPARE(PortalFileChooser::openFile(client(), request), std::optional<QString>(QString()));
    }

    // Where no portal answers, the caller shows a dialog of its own.
    void withoutAPortalNoFileChooserAnswers()
    {
        PrivateBus empty;
        QVERIFY(empty.isValid());
        PortalFileChooser::Request request;
        request.title = QStringLiteral("Import meeting audio");
        QCOMPARE(PortalFileChooser::openFile(empty.connect(QStringLiteral("lonely")), request), std::nullopt);
    }
};

QTEST_MAIN(TestDesktopPortals)
#include "test_desktop_portals.moc"
