// Start-up and push-to-talk latency of the real program, in a desktop session.
//
//   scripts/desktop-session build/bench/vantelo-startup-bench [--runs N] [--program PATH]
//
// Starts the program N times in a prepared home (onboarded, Right Ctrl to talk, every network
// address pointed at a closed port on 127.0.0.1, a tray host running) with VANTELO_TIMELINE set,
// and reads the moments it writes beside the moment this driver started it:
//   start → tray      the tray icon is made and shown
//   start → key       the key is accepted: the key watch is on and the event loop turns
// Then it presses Right Ctrl through XTest, with the virtual microphone playing, once with a
// text field of another process focused and once with the program's own dashboard focused:
//   key-down → recording        the take records: the main thread's part of a press
//   key-down → microphone open  the audio thread has the microphone stream running
//   key-down → first sample     the first audio buffer reached the recorder
// and once more for the first take after the session's sound server was stopped and started
// again, which connects to the server anew before it records.
// Figures are the minimum, the median and the maximum over the runs.
#include "core/timeline.h"
#include "settings/settings.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_sound_server.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/x11_test_keyboard.h"
#include "support/desktop/x11_windows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int rightControlKeyCode = 105;

struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    QString line() const
    {
        if (values.empty())
            return QStringLiteral("(none)");
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return QStringLiteral("min %1  median %2  max %3 ms")
            .arg(sorted.front(), 7, 'f', 1)
            .arg(sorted[sorted.size() / 2], 7, 'f', 1)
            .arg(sorted.back(), 7, 'f', 1);
    }
};

// The program under test and the moments it reported.
class Run {
public:
    bool start(const QString &program, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { read(); });
        started = Timeline::nowMs();
        m_process.start(program, {});
        return m_process.waitForStarted(5000);
    }
    // Waits for the next moment called `event` after `after`; its time, or a negative number.
    double waitFor(const char *event, double after = 0, int timeoutMs = 10000)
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
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            m_process.waitForReadyRead(10);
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

    double started = 0;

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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Presses the key while the microphone plays; adds key-down → recording and → first sample.
Figures keySeen; // key-down → the program's key watch sees it, over every take
Figures pressHandled; // the key watch → the controller takes the press (destination and settings captured)
Figures audioStarted; // the controller takes the press → the take records
Figures microphoneOpen; // key-down → the microphone stream runs (audio thread)

bool take(Run &run, Figures &recording, Figures &firstSample)
{
    TestMicrophone voice;
    if (!voice.play(TestMicrophone::tone(1.5)))
        return false;
    settle(100);
    const double down = Timeline::nowMs();
    if (!X11TestKeyboard::press(rightControlKeyCode))
        return false;
    const double seen = run.waitFor("key-down", down, 5000);
    const double handled = run.waitFor("press", down, 5000);
    const double recorded = run.waitFor("recording", down, 5000);
    const double opened = run.waitFor("microphone-open", down, 5000);
    const double sampled = run.waitFor("first-sample", down, 5000);
    settle(300);
    X11TestKeyboard::release(rightControlKeyCode);
    voice.waitUntilPlayed(5000);
    settle(700);
    if (recorded < 0 || sampled < 0)
        return false;
    if (seen >= 0 && handled >= seen) {
        keySeen.add(seen - down);
        pressHandled.add(handled - seen);
        audioStarted.add(recorded - handled);
    }
    if (opened >= 0)
        microphoneOpen.add(opened - down);
    recording.add(recorded - down);
    firstSample.add(sampled - down);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int runs = 5;
    QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vantelo"));
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--runs"))
            runs = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--program"))
            program = arguments[i + 1];
    }
    if (qEnvironmentVariable("VANTELO_DESKTOP_SESSION") != QLatin1String("1") || !TestMicrophone::available()) {
        std::fprintf(stderr, "vantelo-startup-bench: run it inside scripts/desktop-session\n");
        return 2;
    }
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "vantelo-startup-bench: no program at %s\n", qPrintable(program));
        return 2;
    }

    // A home of a user who finished onboarding; the program reads it as it starts.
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
        settings.hotkey = Hotkey::rightControl;
        settings.shareAnalytics = false;
        settings.automaticUpdates = false;
        settings.save();
    }
    const QString closed = QStringLiteral("http://127.0.0.1:9");
    for (const char *name :
         {"VANTELO_MODEL_BASE_URL", "VANTELO_UPDATE_FEED", "VANTELO_SERVICE_URL", "VANTELO_WEB_ORIGIN"})
        environment.insert(QString::fromLatin1(name), closed);
    environment.insert(QStringLiteral("VANTELO_TIMELINE"), QStringLiteral("1"));

    QProcess tray;
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (!trayer.isEmpty()) {
        tray.start(
            trayer,
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right")});
        tray.waitForStarted(2000);
        settle(500);
    } else {
        std::fprintf(stderr, "vantelo-startup-bench: no tray host (trayer); the program shows its dashboard instead\n");
    }

    const std::vector<const char *> phases{"main", "application", "platform", "controller"};
    std::vector<Figures> toPhase(phases.size());
    Figures toTray, toKey, fieldRecording, fieldSample, ownRecording, ownSample, restartRecording, restartSample;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        Run run;
        if (!run.start(program, environment)) {
            std::fprintf(stderr, "vantelo-startup-bench: the program did not start\n");
            return 1;
        }
        const double shown = run.waitFor("tray");
        const double listening = run.waitFor("listening");
        const double turning = run.waitFor("event-loop");
        if (shown < 0 || listening < 0 || turning < 0) {
            std::fprintf(stderr, "vantelo-startup-bench: the program did not report its start-up\n");
            run.stop();
            return 1;
        }
        for (std::size_t p = 0; p < phases.size(); ++p) {
            const double at = run.waitFor(phases[p], 0, 0);
            if (at >= 0)
                toPhase[p].add(at - run.started);
        }
        toTray.add(shown - run.started);
        toKey.add(std::max(listening, turning) - run.started);

        // Let the start-up work that follows the first paint settle, as a user's first take would.
        settle(1500);
        TestTextField field;
        if (!field.show() || !take(run, fieldRecording, fieldSample))
            ++failures;
        // A second start hands over to the first, which brings its dashboard to the front.
        QProcess reopen;
        reopen.setProcessEnvironment(environment);
        reopen.start(program, {});
        reopen.waitForFinished(5000);
        bool dashboardShown = false;
        for (int wait = 0; wait < 100 && !dashboardShown; ++wait) {
            settle(50);
            for (unsigned long window : X11Windows::managed())
                dashboardShown
                    = dashboardShown || (X11Windows::processId(window) == run.pid() && X11Windows::isViewable(window));
        }
        settle(800);
        if (!dashboardShown || !take(run, ownRecording, ownSample))
            ++failures;
        // The first take of a run opened the microphone for the first time; once more, warm.
        TestTextField again;
        if (!again.show() || !take(run, fieldRecording, fieldSample))
            ++failures;
        // The sound server restarted (an update, a crash): the next take connects anew.
        if (TestSoundServer::available()) {
            const bool restarted = TestSoundServer::stop() && TestSoundServer::start();
            settle(300);
            TestTextField afterRestart;
            if (!restarted || !afterRestart.show() || !take(run, restartRecording, restartSample))
                ++failures;
        }
        run.stop();
    }
    if (tray.state() != QProcess::NotRunning) {
        tray.terminate();
        tray.waitForFinished(2000);
    }

    std::printf("vantelo-startup-bench: %d runs of %s (%s)\n", runs, qPrintable(QFileInfo(program).canonicalFilePath()),
                trayer.isEmpty() ? "no tray host" : "trayer as tray host");
    for (std::size_t p = 0; p < phases.size(); ++p)
        std::printf("  start → %-28s %s\n", phases[p], qPrintable(toPhase[p].line()));
    std::printf("  start → tray icon shown              %s\n", qPrintable(toTray.line()));
    std::printf("  start → push-to-talk key accepted    %s\n", qPrintable(toKey.line()));
    std::printf("  key-down → the key watch sees it          %s\n", qPrintable(keySeen.line()));
    std::printf("  key watch → press handled                 %s\n", qPrintable(pressHandled.line()));
    std::printf("  press handled → recording                 %s\n", qPrintable(audioStarted.line()));
    std::printf("  key-down → microphone open (audio thread) %s\n", qPrintable(microphoneOpen.line()));
    std::printf("  other app focused: key-down → recording     %s\n", qPrintable(fieldRecording.line()));
    std::printf("  other app focused: key-down → first sample  %s\n", qPrintable(fieldSample.line()));
    std::printf("  own dashboard focused: key-down → recording     %s\n", qPrintable(ownRecording.line()));
    std::printf("  own dashboard focused: key-down → first sample  %s\n", qPrintable(ownSample.line()));
    std::printf("  sound server restarted: key-down → recording     %s\n", qPrintable(restartRecording.line()));
    std::printf("  sound server restarted: key-down → first sample  %s\n", qPrintable(restartSample.line()));
    if (failures)
        std::printf("  %d take(s) did not record\n", failures);
    return failures ? 1 : 0;
}
