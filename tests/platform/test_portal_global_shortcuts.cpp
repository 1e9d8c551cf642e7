// The push-to-talk shortcut through the GlobalShortcuts portal, against doubles of the portals as
// the desktops answer: Plasma 5.27's, which binds only what comes with CreateSession and answers
// BindShortcuts with nothing; one that binds nothing at all, fails, refuses, never answers, or
// binds the shortcut without a key. Whatever the portal does, the key source stays usable and says
// which route works instead; a key the user chooses later in the desktop's settings is followed.
#include "dictation/hotkey_engine.h"
#include "platform/desktop_portal.h"
#include "platform/dictation_command.h"
#include "platform/linux/portal_global_shortcuts_key_source.h"
#include "platform/push_to_talk_key_naming.h"
#include "support/private_bus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// One entry of the portal's shortcut list, a(sa{sv}) on the bus: an id and a map of properties
// such as description, preferred_trigger or trigger_description.
struct Shortcut {
    QString id;
    QVariantMap properties;
};
using Shortcuts = QList<Shortcut>;

// The order of the fields is the wire format: id first, then the properties, inside one structure.
// The reading operator below has to keep the same order, or lists sent by the double could not be
// read back.
QDBusArgument &operator<<(QDBusArgument &argument, const Shortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Shortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template and must stand at global scope, so the unnamed namespace is
// closed before it and opened again after it.
Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(Shortcuts)

namespace {

enum class Behaviour {
    plasma527, // binds the shortcuts of CreateSession's options; BindShortcuts answers []
    bindsNothing, // every answer lists no shortcut
    fails, // CreateSession is an error reply
    refuses, // CreateSession answers that the user refused (code 1)
    neverAnswers, // CreateSession's request never responds
    noKey, // binds the shortcut but gives it no trigger
    anotherKey, // as plasma527, but binds another trigger than the one asked for
};

// Plays the portal for every call that reaches its object path. A call is recorded, answered at
// once with a request path, and followed by a Response signal on that path carrying the real
// result, as the portal protocol has it. The chosen Behaviour decides where this sequence breaks
// off or what the result holds. Tests then read the recorded fields, or send signals through
// emitShortcut and changeTrigger.
class ShortcutPortalDouble : public QDBusVirtualObject {
public:
    ShortcutPortalDouble(QDBusConnection bus, Behaviour behaviour)
        : m_bus(std::move(bus))
        , m_behaviour(behaviour)
    {
    }

    QStringList methods;
    // The options as they came with CreateSession. The nested shortcut list is still a
    // QDBusArgument in here, so a reader has to stream it out first.
    QVariantMap createOptions;
    // Filled only by a CreateSession that binds. ListShortcuts answers with it and changeTrigger
    // edits it; under bindsNothing it stays empty.
    Shortcuts bound;
    QString session;

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString method = message.member();
        methods << method;
        // Leaves before a request path is made: the caller gets an error reply to whichever method
        // it called, and no Response follows.
        if (m_behaviour == Behaviour::fails) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"), QStringLiteral("no")));
            return true;
        }
        // The options map is taken as the last argument, since the number of arguments before it
        // differs between the portal's methods. The call must therefore have at least one
        // argument.
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        // Builds the path the way the portal does, so that a client can subscribe to it before
        // calling: a sender ":1.42" loses its colon and becomes "1_42", and with the token "t" the
        // request is /org/freedesktop/portal/desktop/request/1_42/t.
        const QString sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        if (m_behaviour == Behaviour::neverAnswers)
            return true;

        // Code 0 stands for success in a Response. Only the refusing CreateSession changes it, and
        // then the results stay empty.
        uint code = 0;
        QVariantMap results;
        if (method == QLatin1String("CreateSession")) {
            createOptions = options;
            session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                          .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            if (m_behaviour == Behaviour::refuses) {
                code = 1;
            } else {
                results.insert(QStringLiteral("session_handle"), session);
                if (m_behaviour == Behaviour::plasma527 || m_behaviour == Behaviour::noKey
                    || m_behaviour == Behaviour::anotherKey) {
                    options.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> bound;
                    for (Shortcut &shortcut : bound) {
                        // With F9 asked for, plasma527 reports "F9", noKey reports an empty
                        // trigger, and anotherKey reports "Ctrl+Alt+D" whatever was asked.
                        QString trigger = m_behaviour == Behaviour::noKey
                            ? QString()
                            : shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
                        if (m_behaviour == Behaviour::anotherKey)
                            trigger = QStringLiteral("Ctrl+Alt+D");
                        // The properties are replaced, not extended: preferred_trigger does not
                        // come back, so the client can learn the key only from
                        // trigger_description.
                        shortcut.properties = {
                            {QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))},
                            {QStringLiteral("trigger_description"), trigger}};
                    }
                    results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
                }
            }
        } else if (method == QLatin1String("ListShortcuts")) {
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
        } else if (method == QLatin1String("BindShortcuts")) {
            // The empty list is only the answer; what CreateSession bound stays in `bound`.
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(Shortcuts()));
        }
        // Sent from the next turn of the event loop, after the method reply, because a client
        // learns the request path from that reply. The lambda holds copies of the connection and
        // the values, so it does not depend on this object still being there when it runs.
        QTimer::singleShot(0, [bus = m_bus, request, code, results] {
            QDBusMessage response
                = QDBusMessage::createSignal(request, DesktopPortal::requestInterface, QStringLiteral("Response"));
            response << code << results;
            bus.send(response);
        });
        return true;
    }

    // Sends Activated or Deactivated with the arguments both share: session, shortcut id,
    // timestamp and options. It needs a session, so a CreateSession must have been handled before.
    void emitShortcut(const QString &signal) const
    {
        QDBusMessage message
            = QDBusMessage::createSignal(DesktopPortal::path, DesktopPortal::globalShortcutsInterface, signal);
        message << QVariant::fromValue(QDBusObjectPath(session)) << PortalGlobalShortcutsKeySource::shortcutId
                << quint64(1000) << QVariantMap();
        m_bus.send(message);
    }

    // The user chose a key in the desktop's shortcut settings.
    void changeTrigger(const QString &trigger)
    {
        // Writes the new text over the old trigger in `bound`, so a later ListShortcuts would
        // agree with the signal. An empty trigger takes the key away while the shortcut itself
        // stays bound.
        for (Shortcut &shortcut : bound)
            shortcut.properties.insert(QStringLiteral("trigger_description"), trigger);
        QDBusMessage message = QDBusMessage::createSignal(DesktopPortal::path, DesktopPortal::globalShortcutsInterface,
                                                          QStringLiteral("ShortcutsChanged"));
        message << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(bound);
        m_bus.send(message);
    }

private:
    QDBusConnection m_bus;
    Behaviour m_behaviour;
};

} // namespace

Q_DECLARE_METATYPE(Behaviour)
Q_DECLARE_METATYPE(PortalGlobalShortcutsKeySource::State)

class TestPortalGlobalShortcuts : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;
    // Declared after the bus and so destroyed before it; cleanup() keeps the same order for each
    // test.
    std::unique_ptr<ShortcutPortalDouble> m_portal;
    // Counts up over all tests and is not reset with the bus, so each client connection gets a
    // name of its own: client-1, client-2 and so on.
    int m_clients = 0;

    // Starts a fresh bus with one portal on it. The object is registered before the service name,
    // so a client that finds the name also finds the object behind it.
    void startPortal(Behaviour behaviour)
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY(m_bus->isValid());
        QDBusConnection service = m_bus->connect(QStringLiteral("portal"));
        m_portal = std::make_unique<ShortcutPortalDouble>(service, behaviour);
        QVERIFY(service.registerVirtualObject(DesktopPortal::path, m_portal.get()));
        QVERIFY(service.registerService(DesktopPortal::service));
    }

    QDBusConnection client() { return m_bus->connect(QStringLiteral("client-%1").arg(++m_clients)); }

private slots:
    // Makes the streaming operators known to Qt D-Bus. It has to happen before a shortcut list is
    // put into a message, so it is done once, ahead of all tests.
    void initTestCase()
    {
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<Shortcuts>();
    }

    // Qt Test runs this after each test and each data row, also after a failed one, so no row
    // meets the portal or the session of the row before.
    void cleanup()
    {
        m_portal.reset();
        m_bus.reset();
    }

    void plasmaBindsTheShortcutThatComesWithTheSession()
    {
        startPortal(Behaviour::plasma527);
        PortalGlobalShortcutsKeySource source(client());
        QSignalSpy events(&source, &KeyEventSource::keyEvent);
        // A true result means only that the start was accepted. Client and portal share this
        // thread, so the answers arrive while the QTRY macro below turns the event loop.
        QVERIFY(source.start(Hotkey::f9));
        QTRY_COMPARE(source.state(), PortalGlobalShortcutsKeySource::State::bound);
        // Bound at once: no BindShortcuts, whose empty answer would undo it.
        QCOMPARE(m_portal->methods, QStringList{QStringLiteral("CreateSession")});
        // Plasma names the shortcut's group after the session token: the same at every start.
        QCOMPARE(m_portal->createOptions.value(QStringLiteral("session_handle_token")).toString(),
                 QStringLiteral("Vantelo"));
        Shortcuts asked;
        m_portal->createOptions.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> asked;
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].id, PortalGlobalShortcutsKeySource::shortcutId);
        QCOMPARE(asked[0].properties.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("F9"));
        QCOMPARE(source.trigger(), QStringLiteral("F9"));
        QVERIFY(source.unavailableReason().isEmpty());

        // A held key: Plasma repeats Activated until the release's Deactivated.
        const int key = hotkeyKeyCode(Hotkey::f9);
        // Three Activated signals with no release between them become one press and two repeats;
        // the Deactivated adds the release, which makes the four events compared below.
        for (int i = 0; i < 3; ++i)
            m_portal->emitShortcut(QStringLiteral("Activated"));
        QTRY_COMPARE(events.size(), 3);
        QCOMPARE(source.isKeyDown(key), std::optional<bool>(true));
        m_portal->emitShortcut(QStringLiteral("Deactivated"));
        QTRY_COMPARE(events.size(), 4);
        const QList<KeyEventSource::Action> expected{KeyEventSource::Action::press, KeyEventSource::Action::repeat,
                                                     KeyEventSource::Action::repeat, KeyEventSource::Action::release};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(events[i][0].toInt(), key);
            QCOMPARE(events[i][1].value<KeyEventSource::Action>(), expected[i]);
        }
        QCOMPARE(source.isKeyDown(key), std::optional<bool>(false));
    }

    // Each row pairs a portal behaviour with the state it must end in and a piece of the sentence
    // shown. The two noKey rows differ only in the key: F9 can still be chosen in the desktop's
    // settings, while Right Ctrl alone cannot be a shortcut, so the advice differs.
    void aPortalThatBindsNoKeySaysWhichRouteToUse_data()
    {
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<Hotkey>("key");
        QTest::addColumn<PortalGlobalShortcutsKeySource::State>("state");
        QTest::addColumn<QString>("saying");
        using State = PortalGlobalShortcutsKeySource::State;
        QTest::newRow("binds nothing") << Behaviour::bindsNothing << Hotkey::f9 << State::failed
                                       << QStringLiteral("bound no shortcut");
        QTest::newRow("fails") << Behaviour::fails << Hotkey::f9 << State::failed
                               << QStringLiteral("did not open a session");
        QTest::newRow("refuses") << Behaviour::refuses << Hotkey::f9 << State::failed << QStringLiteral("refused");
        QTest::newRow("never answers") << Behaviour::neverAnswers << Hotkey::f9 << State::failed
                                       << QStringLiteral("did not answer");
        QTest::newRow("no key for a function key") << Behaviour::noKey << Hotkey::f9 << State::noKey
                                                   << QStringLiteral("Choose a key for Vantelo's \"Push to talk\"");
        QTest::newRow("no key for a modifier") << Behaviour::noKey << Hotkey::rightControl << State::noKey
                                               << QStringLiteral("Right Ctrl alone cannot be a desktop shortcut");
    }

    void aPortalThatBindsNoKeySaysWhichRouteToUse()
    {
        QFETCH(Behaviour, behaviour);
        QFETCH(Hotkey, key);
        QFETCH(PortalGlobalShortcutsKeySource::State, state);
        QFETCH(QString, saying);
        startPortal(behaviour);
        // The engine takes ownership two lines below. The raw pointer is kept to look at the
        // source's state and is valid as long as the engine lives.
        auto *source = new PortalGlobalShortcutsKeySource(client(), nullptr, 500);
        // As the app sees it: the engine keeps listening and takes up the late reason.
        HotkeyEngine engine(key, {}, std::unique_ptr<KeyEventSource>(source));
        // Attached before the start, so that the single change expected at the end counts
        // everything from the start on.
        QSignalSpy reasons(&engine, &HotkeyEngine::unavailableReasonChanged);
        QVERIFY(engine.start());
        QTRY_COMPARE_WITH_TIMEOUT(source->state(), state, 5000);
        // Still listening although the portal gave no key: the dictation command named in the
        // reason has to keep working.
        QVERIFY(engine.isListening());
        QCOMPARE(engine.unavailableReason(), source->unavailableReason());
        QVERIFY2(engine.unavailableReason().contains(saying), qPrintable(engine.unavailableReason()));
        // Named with its full path: a desktop runs the command without the user's PATH.
        QVERIFY(dictationStepCommandLine(DictationCommand::toggle).startsWith(QLatin1Char('/')));
        QVERIFY(engine.unavailableReason().contains(
            QString(QLatin1Char('"') + dictationStepCommandLine(DictationCommand::toggle) + QLatin1Char('"'))));
        QCOMPARE(reasons.size(), 1);
        // After a failure the source cannot know whether the key is down, so it answers nullopt
        // and not false. The noKey rows are left out of this check.
        if (state == PortalGlobalShortcutsKeySource::State::failed)
            QCOMPARE(source->isKeyDown(hotkeyKeyCode(key)), std::nullopt);
    }

    void aPortalThatBindsAnotherKeyIsTakenAtItsWord()
    {
        // The texts name the key that works: the one the desktop bound, not the one asked for.
        startPortal(Behaviour::anotherKey);
        PushToTalkKeyNaming &naming = PushToTalkKeyNaming::shared();
        naming.setSource(PushToTalkKeyNaming::Source::portalShortcut);
        // The naming object is shared by the whole process. The guard puts it back even when a
        // QCOMPARE fails, since a failed check returns from the function at once.
        const auto restore = qScopeGuard([&naming] {
            naming.setSource(PushToTalkKeyNaming::Source::settingsKey);
            naming.setShortcutDescription({});
        });
        auto *source = new PortalGlobalShortcutsKeySource(client(), nullptr, 500);
        HotkeyEngine engine(Hotkey::f9, {}, std::unique_ptr<KeyEventSource>(source));
        QSignalSpy keys(source, &KeyEventSource::keyEvent);
        QVERIFY(engine.start());
        QTRY_COMPARE(source->state(), PortalGlobalShortcutsKeySource::State::bound);
        // The double was asked for F9 and reported "Ctrl+Alt+D"; the reported trigger wins, both
        // here and in the name used by the texts.
        QCOMPARE(source->trigger(), QStringLiteral("Ctrl+Alt+D"));
        QCOMPARE(pushToTalkKeyName(Hotkey::f9), QStringLiteral("Ctrl+Alt+D"));
        QVERIFY(engine.unavailableReason().isEmpty());

        // Another key chosen in Vantelo: a portal without KWin's shortcut service keeps its
        // binding, and the texts keep naming it.
        engine.setHotkey(Hotkey::f10);
        QVERIFY(engine.start());
        // A plain wait, because the state is already `bound`: a QTRY check would pass at once and
        // miss a change that arrives a moment later.
        QTest::qWait(200);
        QCOMPARE(source->state(), PortalGlobalShortcutsKeySource::State::bound);
        QCOMPARE(pushToTalkKeyName(Hotkey::f10), QStringLiteral("Ctrl+Alt+D"));
        m_portal->emitShortcut(QStringLiteral("Activated"));
        QTRY_COMPARE(keys.size(), 1);
        // The event carries the code of the key chosen in the app, now F10, although the desktop's
        // shortcut is Ctrl+Alt+D. The engine compares against its own hotkey, so the code has to
        // follow setHotkey.
        QCOMPARE(keys[0][0].toInt(), hotkeyKeyCode(Hotkey::f10));
        QVERIFY(engine.isListening());
    }

    void aKeyChosenLaterInTheDesktopsSettingsIsFollowed()
    {
        startPortal(Behaviour::noKey);
        auto *source = new PortalGlobalShortcutsKeySource(client());
        HotkeyEngine engine(Hotkey::rightControl, {}, std::unique_ptr<KeyEventSource>(source));
        QVERIFY(engine.start());
        QTRY_COMPARE(source->state(), PortalGlobalShortcutsKeySource::State::noKey);
        QVERIFY(!engine.unavailableReason().isEmpty());

        // The noKey portal did bind the shortcut, only without a trigger, so there is an entry to
        // change. The signal alone must move the source to `bound` and clear the reason, with no
        // new start.
        m_portal->changeTrigger(QStringLiteral("Meta+D"));
        QTRY_COMPARE(source->state(), PortalGlobalShortcutsKeySource::State::bound);
        QCOMPARE(source->trigger(), QStringLiteral("Meta+D"));
        QVERIFY(engine.unavailableReason().isEmpty());

        // Taken away again.
        m_portal->changeTrigger(QString());
        QTRY_COMPARE(source->state(), PortalGlobalShortcutsKeySource::State::noKey);
        QVERIFY(!engine.unavailableReason().isEmpty());
    }
};

QTEST_MAIN(TestPortalGlobalShortcuts)
#include "test_portal_global_shortcuts.moc"
