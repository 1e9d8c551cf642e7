// The push-to-talk key path of the real program on a real desktop: how long a key event takes
// to start and to stop a take, and how much of a core the main thread uses while a take records.
//
//   VANTELO_SWAY_CONFIG=build/bench/sway-bindings.conf scripts/wayland-session
//       build/bin/vantelo-key-path-bench [--runs N] [--program PATH]
//
// Starts the program once in a prepared home (onboarded, every network address pointed at a
// closed port on 127.0.0.1) with VANTELO_TIMELINE set, shows a text field of another process,
// and then holds the desktop's push-to-talk key N times while the virtual microphone plays. The
// program writes its moments on the monotonic clock this driver shares:
//   key-down → key seen        the program's key watch has the press
//   key seen → recording       the main thread's share of the press
//   key-down → recording       the take records (microphone asked, take begun)
//   key-down → pill listening  the status pill has painted its recording state
//   key-up   → key seen        the program's key watch has the release
//   key-up   → engine start    the take's audio is handed to the speech engine
//   key seen → engine start    the main thread's share of the release
//   main thread, recording     CPU time of the program's main thread over a second of recording,
//                              as a fraction of one core
// Figures are the minimum, the median and the maximum over the takes; the machine's load
// average is printed with them, as every figure grows with it.
//
// Each desktop is one KeyDriver: how this driver presses and releases the key that the desktop
// hands to the program. Only sway is here (F9 bound in the compositor to
// `vantelo-dictation-step press|release`, pressed through the virtual-keyboard protocol); a
// driver for another desktop is added to makeDriver() below.
#include "core/timeline.h"
#include "platform/linux/wayland_client.h"
#include "platform/linux/wayland_virtual_keyboard.h"
#include "settings/settings.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    QString line(const char *unit = "ms", int precision = 1) const
    {
        if (values.empty())
            return QStringLiteral("(none)");
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return QStringLiteral("min %1  median %2  max %3 %4")
            .arg(sorted.front(), 7, 'f', precision)
            .arg(sorted[sorted.size() / 2], 7, 'f', precision)
            .arg(sorted.back(), 7, 'f', precision)
            .arg(QLatin1String(unit));
    }
};

// Presses and releases the push-to-talk key as the desktop's user would.
class KeyDriver {
public:
    virtual ~KeyDriver() = default;
    virtual QString name() const = 0;
    // What the program's settings must say for this desktop's key to be heard.
    virtual Hotkey hotkey() const = 0;
    virtual bool press() = 0;
    virtual bool release() = 0;
};

// sway: F9 is bound to `vantelo-dictation-step press|release` (see the config named by
// VANTELO_SWAY_CONFIG); the key goes in through the virtual-keyboard protocol, so the
// compositor runs the binding exactly as for a real keyboard.
class SwayKeyDriver final : public KeyDriver {
public:
    static std::unique_ptr<KeyDriver> make()
    {
        WaylandClient *client = WaylandClient::shared();
        if (!client)
            return nullptr;
        auto keyboard = WaylandVirtualKeyboard::create(*client);
        if (!keyboard)
            return nullptr;
        auto driver = std::make_unique<SwayKeyDriver>();
        driver->m_keyboard = std::move(keyboard);
        return driver;
    }
    QString name() const override { return QStringLiteral("sway, F9 bound to vantelo-dictation-step"); }
    Hotkey hotkey() const override { return Hotkey::rightControl; } // the binding stands for any key
    bool press() override { return m_keyboard->sendKey(keyF9, true); }
    bool release() override { return m_keyboard->sendKey(keyF9, false); }

private:
    static constexpr uint32_t keyF9 = 67;
    std::unique_ptr<WaylandVirtualKeyboard> m_keyboard;
};

std::unique_ptr<KeyDriver> makeDriver(const QString &desktop)
{
    if (desktop.compare(QLatin1String("sway"), Qt::CaseInsensitive) == 0)
        return SwayKeyDriver::make();
    return nullptr;
}

// The program under test and the moments it reported.
class Run {
public:
    bool start(const QString &program, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { read(); });
        m_process.start(program, {});
        return m_process.waitForStarted(5000);
    }
    // The first moment called `event` at or after `after`; its time, or a negative number.
    double waitFor(const char *event, double after, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (const auto &[name, at] : m_marks) {
                if (name == event && at >= after)
                    return at;
            }
            if (timer.elapsed() >= timeoutMs || m_process.state() == QProcess::NotRunning)
                return -1;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            m_process.waitForReadyRead(5);
        }
    }
    void stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    qint64 pid() const { return m_process.processId(); }

private:
    void read()
    {
        m_buffer += m_process.readAllStandardError();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QList<QByteArray> parts = m_buffer.left(end).split(' ');
            m_buffer.remove(0, end + 1);
            if (parts.size() == 3 && parts[0] == "vantelo-timeline")
                m_marks.push_back({parts[1], parts[2].toDouble()});
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    std::vector<std::pair<QByteArray, double>> m_marks;
};

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Nanoseconds the main thread of `pid` has run so far (its thread id is the process id).
double mainThreadCpuNs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int runs = 5;
    QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vantelo"));
    QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--runs"))
            runs = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--program"))
            program = arguments[i + 1];
    }
    if (!TestMicrophone::available()) {
        std::fprintf(stderr, "vantelo-key-path-bench: no virtual microphone; run it inside scripts/wayland-session\n");
        return 2;
    }
    std::unique_ptr<KeyDriver> driver = makeDriver(desktop);
    if (!driver) {
        std::fprintf(stderr, "vantelo-key-path-bench: no key driver for the desktop \"%s\" (sway is supported)\n",
                     qPrintable(desktop));
        return 2;
    }
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "vantelo-key-path-bench: no program at %s\n", qPrintable(program));
        return 2;
    }

    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        qputenv(name, path.toUtf8());
        environment.insert(QString::fromLatin1(name), path);
    }
    {
        Settings settings;
        settings.didOnboard = true;
        settings.hotkey = driver->hotkey();
        settings.shareAnalytics = false;
        settings.automaticUpdates = false;
        settings.save();
    }
    const QString closed = QStringLiteral("http://127.0.0.1:9");
    for (const char *name :
         {"VANTELO_MODEL_BASE_URL", "VANTELO_UPDATE_FEED", "VANTELO_SERVICE_URL", "VANTELO_WEB_ORIGIN"})
        environment.insert(QString::fromLatin1(name), closed);
    environment.insert(QStringLiteral("VANTELO_TIMELINE"), QStringLiteral("1"));

    Run run;
    if (!run.start(program, environment) || run.waitFor("listening", 0, 15000) < 0) {
        std::fprintf(stderr, "vantelo-key-path-bench: the program did not start listening\n");
        run.stop();
        return 1;
    }
    // The start-up work after the first paint (the model's load attempt, the application index).
    settle(2000);
    TestTextField field;
    if (!field.show()) {
        std::fprintf(stderr, "vantelo-key-path-bench: the text field did not show\n");
        run.stop();
        return 1;
    }
    settle(500);

    Figures pressSeen, pressShare, recording, pill, releaseSeen, engine, releaseShare, mainThread;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        TestMicrophone voice;
        if (!voice.play(TestMicrophone::tone(2.0))) {
            ++failures;
            continue;
        }
        settle(100);
        const double down = Timeline::nowMs();
        if (!driver->press()) {
            ++failures;
            continue;
        }
        const double seen = run.waitFor("key-down", down);
        const double recorded = run.waitFor("recording", down);
        const double painted = run.waitFor("pill-recording", down, 3000);
        // A second of recording, started once the pill is up, for the main thread's share.
        settle(200);
        const double cpuBefore = mainThreadCpuNs(run.pid());
        QElapsedTimer wall;
        wall.start();
        settle(1000);
        const double cpuAfter = mainThreadCpuNs(run.pid());
        const double wallNs = double(wall.nsecsElapsed());
        const double up = Timeline::nowMs();
        driver->release();
        const double upSeen = run.waitFor("key-up", up);
        const double started = run.waitFor("engine-start", up, 3000);
        voice.waitUntilPlayed(5000);
        // A program that does not report a moment (an older build) leaves only that figure out.
        if (seen < 0 || recorded < 0) {
            ++failures;
        } else {
            pressSeen.add(seen - down);
            pressShare.add(recorded - seen);
            recording.add(recorded - down);
            if (painted >= 0)
                pill.add(painted - down);
            if (upSeen >= 0)
                releaseSeen.add(upSeen - up);
            if (started >= 0)
                engine.add(started - up);
            if (started >= 0 && upSeen >= 0)
                releaseShare.add(started - upSeen);
            if (cpuBefore >= 0 && cpuAfter >= cpuBefore)
                mainThread.add((cpuAfter - cpuBefore) / wallNs);
        }
        // The take's outcome shows and goes before the next one.
        settle(2500);
    }
    run.stop();

    std::printf("vantelo-key-path-bench: %d takes on %s, load average %s\n", runs, qPrintable(driver->name()),
                qPrintable(loadAverage()));
    std::printf("  key-down → key seen         %s\n", qPrintable(pressSeen.line()));
    std::printf("  key seen → recording        %s\n", qPrintable(pressShare.line()));
    std::printf("  key-down → recording        %s\n", qPrintable(recording.line()));
    std::printf("  key-down → pill listening   %s\n", qPrintable(pill.line()));
    std::printf("  key-up → key seen           %s\n", qPrintable(releaseSeen.line()));
    std::printf("  key-up → engine start       %s\n", qPrintable(engine.line()));
    std::printf("  key seen → engine start     %s\n", qPrintable(releaseShare.line()));
    std::printf("  main thread while recording %s\n", qPrintable(mainThread.line("of a core", 3)));
    if (failures)
        std::printf("  %d take(s) failed\n", failures);
    return failures ? 1 : 0;
}
