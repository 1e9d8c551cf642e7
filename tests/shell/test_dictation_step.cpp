// A compositor's key binding hands push-to-talk steps to the running app: the small step
// program (and `vantelo --dictation`) against the app's real single-instance channel, where the
// socket is, and how repeated steps reach the key engine.
#include "dictation/hotkey_engine.h"
#include "dictation_step/dictation_step_client.h"
#include "platform/compositor_binding_key_source.h"
#include "platform/dictation_command.h"
#include "shell/instance_channel.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Sets (or with a null value unsets) an environment variable for one scope.
class ScopedEnvironment {
public:
    // The old value is captured in the initializer list, before the body changes the variable, so
    // the destructor can put it back. Nested scopes for the same name unwind correctly because
    // they end in reverse order.
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        // Null and empty differ here: QByteArray() removes the variable, while a non-null empty
        // array sets it to an empty string.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; a string literal does.
    const char *m_name;
    // qgetenv gives an empty result both for an unset variable and for one set to nothing, so this
    // flag tells the destructor which state to restore.
    bool m_had;
    QByteArray m_previous;
};

// An exitCode of -1 stands for a run that timed out or crashed; a program that exits normally on
// Linux reports 0 to 255, so the two cannot be confused.
struct StepRun {
    int exitCode = -1;
    QByteArray error;
};

// The first argument names a program in the test's own folder and the rest are passed to it, so
// the list must not be empty. The child inherits this process's environment, including the
// XDG_RUNTIME_DIR set in init().
StepRun runStep(const QStringList &arguments)
{
    QProcess step;
    const QString bin = QCoreApplication::applicationDirPath();
    // A copy, because takeFirst() removes the program name. start() takes the list by reference,
    // so it sees the shortened list whichever argument is evaluated first.
    QStringList rest = arguments;
    step.start(bin + QLatin1Char('/') + rest.takeFirst(), rest);
    // The channel answers on this thread, so wait with the event loop running.
    if (!QTest::qWaitFor([&] { return step.state() == QProcess::NotRunning; }, 30000)) {
        // The child is ended and reaped before the QProcess goes out of scope, and the caller gets
        // the default -1 with no error text.
        step.kill();
        step.waitForFinished(2000);
        return {};
    }
    return {step.exitStatus() == QProcess::NormalExit ? step.exitCode() : -1, step.readAllStandardError()};
}

} // namespace

class TestDictationStep : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime;
    // Held by pointer so that each test gets a fresh override from init() and cleanup() can end
    // it, also after a failed check.
    std::unique_ptr<ScopedEnvironment> m_runtimeVariable;

private slots:
    void init()
    {
        QVERIFY(m_runtime.isValid());
        m_runtimeVariable = std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }
    void cleanup() { m_runtimeVariable.reset(); }

    void stepLines_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("press") << "press" << QByteArray("dictation press\n");
        QTest::newRow("release") << "release" << QByteArray("dictation release\n");
        QTest::newRow("toggle, any case") << "Toggle" << QByteArray("dictation toggle\n");
        QTest::newRow("unknown") << "hold" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
        // The whole word is refused, not cut at the newline; otherwise one argument could put two
        // commands on the channel.
        QTest::newRow("a second line smuggled in") << "press\nreopen" << QByteArray();
    }
    void stepLines()
    {
        QFETCH(QString, word);
        QFETCH(QByteArray, line);
        const std::string written = dictationStepLine(word.toStdString());
        QCOMPARE(QByteArray::fromStdString(written), line);
        // What the app reads back is the step the word named.
        if (!line.isEmpty())
            QCOMPARE(dictationCommandFromLine(line), parseDictationCommand(word));
    }

    void theProgramsHandTheStepToTheRunningApp_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("step");
        QTest::newRow("step program") << QStringList{"vantelo-dictation-step", "press"} << int(DictationCommand::press);
        QTest::newRow("step program, toggle")
            << QStringList{"vantelo-dictation-step", "toggle"} << int(DictationCommand::toggle);
        QTest::newRow("the app's own option")
            << QStringList{"vantelo", "--dictation", "release"} << int(DictationCommand::release);
    }
    void theProgramsHandTheStepToTheRunningApp()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, step);
        // Declared before the channel, which is built on it, so that it is destroyed after the
        // channel.
        DictationCommandChannel commands;
        InstanceChannel channel(commands);
        QVERIFY(channel.listen());
        // The spies are attached before the program runs, since runStep() turns the event loop and
        // the signal may arrive before it returns.
        QSignalSpy steps(&commands, &DictationCommandChannel::received);
        QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);

        const StepRun run = runStep(arguments);
        QCOMPARE(run.exitCode, 0);
        // The program may exit before the channel has read its line, so the arrival is waited for.
        QTRY_COMPARE(steps.size(), 1);
        QCOMPARE(int(steps[0][0].value<DictationCommand>()), step);
        QCOMPARE(reopens.size(), 0);
    }

    // Exit code 2 goes with a usage message and 1 with an app that cannot be reached. The message
    // column holds text that must occur in the error output, so "Usage:" alone is enough for some
    // rows.
    void wrongWordsAndNoAppAreSaid_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown step") << QStringList{"vantelo-dictation-step", "hold"} << true << 2
                                      << "Usage: vantelo-dictation-step press|release|toggle";
        QTest::newRow("no step") << QStringList{"vantelo-dictation-step"} << true << 2 << "Usage:";
        QTest::newRow("two steps") << QStringList{"vantelo-dictation-step", "press", "release"} << true << 2
                                   << "Usage:";
        QTest::newRow("the app's option, unknown step") << QStringList{"vantelo", "--dictation", "hold"} << true << 2
                                                        << "Usage: vantelo --dictation press|release|toggle";
        QTest::newRow("nobody listens") << QStringList{"vantelo-dictation-step", "press"} << false << 1
                                        << "Vantelo is not running; start it first.";
    }
    void wrongWordsAndNoAppAreSaid()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, listening);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        DictationCommandChannel commands;
        InstanceChannel channel(commands);
        if (listening)
            QVERIFY(channel.listen());
        QSignalSpy steps(&commands, &DictationCommandChannel::received);
        QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);
        const StepRun run = runStep(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(QString::fromLocal8Bit(run.error).contains(message), run.error.constData());
        // Gives a late signal time to arrive; without the wait, the zero counts could pass merely
        // because nothing had been processed yet.
        QTest::qWait(50);
        QCOMPARE(steps.size(), 0);
        QCOMPARE(reopens.size(), 0); // a wrong word never opens the app's window
    }

    void repeatedStepsAreRepeatedKeyEvents()
    {
        // The running app's road: the channel, the compositor-binding key source, the key engine.
        DictationCommandChannel commands;
        InstanceChannel channel(commands);
        QVERIFY(channel.listen());
        HotkeyEngine engine(
            Hotkey::f9, [](auto) { return DictationDestination{}; },
            std::make_unique<CompositorBindingKeySource>(commands));
        int presses = 0;
        int releases = 0;
        engine.setOnPress([&](const DictationDestination &, const std::optional<DictationCapture> &) { ++presses; });
        engine.setOnRelease([&] { ++releases; });
        QVERIFY(engine.start());
        QSignalSpy steps(&commands, &DictationCommandChannel::received);
        // Every word must produce exactly one received signal, repeats included. A repeated press
        // therefore does get through the channel, and it is behind the channel that it stops
        // counting as a new take. A failed check in here leaves only the lambda, not the test.
        const auto send = [&](const char *word) {
            const int before = int(steps.size());
            QVERIFY(sendToRunningInstance(dictationStepLine(word)));
            QTRY_COMPARE(int(steps.size()), before + 1);
            QTest::qWait(20); // the engine hands the step on one loop turn later
        };

        send("release"); // no take: nothing to end, nothing said
        QCOMPARE(presses, 0);
        QCOMPARE(releases, 0);
        send("press");
        send("press"); // while recording: the key repeating, no second take
        QCOMPARE(presses, 1);
        QVERIFY(engine.isDown());
        send("release");
        send("release");
        QCOMPARE(releases, 1);
        QVERIFY(!engine.isDown());
        // From the up position a toggle acts as a press, taking presses from 1 to 2. The press
        // after it adds nothing, and the next toggle finds the key down and acts as a release,
        // taking releases from 1 to 2.
        send("toggle");
        send("press"); // toggled down already
        QCOMPARE(presses, 2);
        send("toggle");
        QCOMPARE(releases, 2);
    }
};

// Creates a QCoreApplication, which provides the event loop and applicationDirPath() without
// needing a display.
QTEST_GUILESS_MAIN(TestDictationStep)
#include "test_dictation_step.moc"
