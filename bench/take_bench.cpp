// A take through the app against the same audio through the engine alone.
//
//   vantelo-take-bench [--shape tiny|base|small] [--type f16|f32|q5_0|q8_0] [--seconds S] [--runs N]
//                      [--threads N] [--load N] [--no-hud] [--no-tray] [--desktop]
//
// The app side is the real dictation road: the controller, its transcriber, the Whisper speech
// engine and pipeline, the status pill (its window, drawn by the platform Qt runs on: offscreen,
// or a real X server under scripts/desktop-session) and the tray icon's animation. Only the
// keyboard, the microphone, the clipboard and the focused field are doubles; with --desktop
// (run it inside scripts/desktop-session) they are real too: XTest presses the key, the
// session's virtual microphone records, the X11 clipboard and AT-SPI probes serve a text field
// of another process, which receives the paste. The tool side is
// what vantelo-transcribe does: the engine's transcribe called on the main thread with the
// same options, on exactly the samples the app transcribed. Runs alternate between the two; figures are the minimum and
// the median.
//
// Figures per take: the engine's wall time on each side and their ratio, the process CPU time
// of each, and the app's time outside the engine: key-up → engine start, and engine end →
// Ctrl+V posted. The fixed paste settle wait that follows the keystroke is not overhead and is
// not counted. --load N keeps N other processes spinning meanwhile (a busy machine).
#include "core/clock.h"
#include "dictation/app_controller.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "dictation/ui/status_icon_animator.h"
#include "platform/hotkey.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform_services.h"
#include "settings/settings.h"
#include "shell/app_assembly.h"
#include "shell/ui/hud_panel_window.h"
#include "shell/ui/tray_menu.h"
#include "speech/speech_engine.h"
#include "speech/speech_model_source.h"
#include "speech/speech_pipeline.h"
#include "speech/transcriber.h"
#include "speech/whisper_speech_engine.h"
#include "speech/whisper_speech_pipeline.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/x11_test_keyboard.h"
#include "support/fake_audio_input.h"
#include "support/fake_destination_probes.h"
#include "support/fake_dictation_pasteboard.h"
#include "support/fake_key_event_source.h"
#include "support/temporary_home.h"
#include "support/whisper/random_model.h"
#include "whisper/whisper_engine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

double msBetween(SteadyClock::time_point a, SteadyClock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

clockid_t g_mainThreadClock;

double mainThreadCpuMs()
{
    timespec t{};
    clock_gettime(g_mainThreadClock, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Options {
    std::string shape = "base";
    std::string type = "f16";
    double seconds = 5.0;
    int runs = 5;
    int threads = 0;
    int load = 0;
    bool hud = true;
    bool tray = true;
    bool desktop = false;
};

// When the engine starts and ends inside the app's pipeline.
struct EngineMarks {
    std::mutex mutex;
    SteadyClock::time_point start;
    SteadyClock::time_point end;
    double cpuStart = 0;
    double cpuEnd = 0;
    double mainCpu = 0;
    long faults = 0;
    QString text;
    std::vector<float> samples;
};

class TimedPipeline : public SpeechPipeline {
public:
    TimedPipeline(std::shared_ptr<SpeechPipeline> inner, EngineMarks &marks)
        : m_inner(std::move(inner))
        , m_marks(marks)
    {
    }

    QStringList transcribe(const std::vector<float> &samples, const DecodingOptions &options,
                           std::stop_token stop) override
    {
        const long faults = minorFaults();
        const double mainCpu = mainThreadCpuMs();
        const double cpuStart = processCpuMs();
        const auto start = SteadyClock::now();
        QStringList texts = m_inner->transcribe(samples, options, stop);
        const auto end = SteadyClock::now();
        const double cpuEnd = processCpuMs();
        std::lock_guard lock(m_marks.mutex);
        m_marks.mainCpu = mainThreadCpuMs() - mainCpu;
        m_marks.faults = minorFaults() - faults;
        m_marks.start = start;
        m_marks.end = end;
        m_marks.cpuStart = cpuStart;
        m_marks.cpuEnd = cpuEnd;
        m_marks.text = texts.join(QString());
        m_marks.samples = samples;
        return texts;
    }

private:
    std::shared_ptr<SpeechPipeline> m_inner;
    EngineMarks &m_marks;
};

class TimedEngine : public SpeechEngine {
public:
    explicit TimedEngine(EngineMarks &marks)
        : m_marks(marks)
    {
    }

    std::shared_ptr<SpeechPipeline> load(const QString &modelFile, std::stop_token stop) override
    {
        return std::make_shared<TimedPipeline>(m_real.load(modelFile, stop), m_marks);
    }

private:
    WhisperSpeechEngine m_real;
    EngineMarks &m_marks;
};

class FixedModelSource : public SpeechModelSource {
public:
    explicit FixedModelSource(QString path)
        : m_path(std::move(path))
    {
    }
    QCoro::Task<QString> download(QString, DownloadProgress, CancellationToken) override
    {
        const QString path = m_path;
        co_return path;
    }
    void purge(const QString &) override {}

private:
    QString m_path;
};

// A falling tone with a little noise, like speech in level if not in content.
std::vector<float> makeAudio(double seconds)
{
    const int rate = 16000;
    const int count = int(seconds * rate);
    std::vector<float> samples(std::size_t(count), 0.0f);
    uint32_t noise = 12345;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        const double n = (double(noise >> 8) / double(1u << 24)) - 0.5;
        samples[std::size_t(i)] = float(0.3 * std::sin(2 * M_PI * (440.0 - 40.0 * t) * t) + 0.05 * n);
    }
    return samples;
}

// Other processes keeping cores busy, as compilers and browsers do on a user's machine.
std::vector<pid_t> startLoad(int processes)
{
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile double x = 1.0;
            for (;;)
                x = x * 1.0000001 + 1e-9;
        }
        if (pid > 0)
            children.push_back(pid);
    }
    return children;
}

void stopLoad(const std::vector<pid_t> &children)
{
    for (pid_t pid : children)
        kill(pid, SIGKILL);
    for (pid_t pid : children)
        waitpid(pid, nullptr, 0);
}

QCoro::Task<> loadModel(Transcriber &transcriber, bool &done)
{
    auto loading = transcriber.ensureLoaded();
    co_await loading;
    done = true;
}

// Runs the event loop until the condition holds, as the app's main thread would: asleep
// between events. The check itself runs every 10 ms; what is timed is stamped where it happens.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer timer;
    timer.start();
    bool met = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        met = condition();
        if (met || timer.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(10);
    loop.exec();
    return met;
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double median() const
    {
        if (values.empty())
            return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        const char *value = nullptr;
        if (arg == "--shape" && (value = next()))
            options.shape = value;
        else if (arg == "--type" && (value = next()))
            options.type = value;
        else if (arg == "--seconds" && (value = next()))
            options.seconds = std::atof(value);
        else if (arg == "--runs" && (value = next()))
            options.runs = std::max(1, std::atoi(value));
        else if (arg == "--threads" && (value = next()))
            options.threads = std::max(0, std::atoi(value));
        else if (arg == "--load" && (value = next()))
            options.load = std::max(0, std::atoi(value));
        else if (arg == "--no-hud")
            options.hud = false;
        else if (arg == "--no-tray")
            options.tray = false;
        else if (arg == "--desktop")
            options.desktop = true;
        else
            return false;
    }
    return options.seconds >= 0.6;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: vantelo-take-bench [--shape tiny|base|small] [--type f16|f32|q5_0|q8_0] [--seconds S>=0.6]\n"
            "                          [--runs N] [--threads N] [--load N] [--no-hud] [--no-tray] [--desktop]\n");
        return 2;
    }
    QApplication app(argc, argv);
    pthread_getcpuclockid(pthread_self(), &g_mainThreadClock);
    TemporaryHome home;

    // The model file.
    whisper::fixture::RandomModelRecipe recipe = whisper::fixture::presetRecipe(options.shape);
    bool typeKnown = false;
    for (whisper::GgmlType t :
         {whisper::GgmlType::f32, whisper::GgmlType::f16, whisper::GgmlType::q5_0, whisper::GgmlType::q8_0}) {
        if (options.type == whisper::ggmlTypeName(t)) {
            recipe.weightType = t;
            typeKnown = true;
        }
    }
    if (!typeKnown) {
        std::fprintf(stderr, "vantelo-take-bench: unknown type %s\n", options.type.c_str());
        return 2;
    }
    const std::string modelPath = home.path().toStdString() + "/model-" + options.shape + ".bin";
    std::string error;
    if (!whisper::fixture::writeRandomModel(modelPath, recipe, &error)) {
        std::fprintf(stderr, "vantelo-take-bench: %s\n", error.c_str());
        return 1;
    }
    const std::vector<float> audio = makeAudio(options.seconds);

    // The tool's engine: loaded on the main thread, called there, as vantelo-transcribe does.
    WhisperEngine::LoadOptions toolLoad;
    toolLoad.threads = options.threads;
    toolLoad.prewarm = false;
    const auto toolEngine = WhisperEngine::load(modelPath, toolLoad);
    WhisperDecodingOptions toolOptions;
    toolOptions.language = "en";

    // The app.
    EngineMarks marks;
    auto engine = std::make_shared<TimedEngine>(marks);
    SteadyClock::time_point keystroke;
    FakeKeyEventSource *keyboard = nullptr;
    FakeAudioInput *microphone = nullptr;
    FakeDestinationProbes desktop;
    std::unique_ptr<TestTextField> field;
    AppControllerServices services;
    services.platform = PlatformServices::live();
    if (options.desktop) {
        if (!TestMicrophone::available()) {
            std::fprintf(stderr, "vantelo-take-bench: --desktop needs scripts/desktop-session (no test microphone)\n");
            return 2;
        }
        installLinuxPlatformServices();
        services.platform = PlatformServices::live();
        // The live keystroke, noting when it goes out.
        services.platform.pasteKeystroke
            = [inner = services.platform.pasteKeystroke, &keystroke](PasteShortcut shortcut) {
                  const bool posted = inner && inner(shortcut);
                  keystroke = SteadyClock::now();
                  return posted;
              };
        field = std::make_unique<TestTextField>();
        if (!field->show()) {
            std::fprintf(stderr, "vantelo-take-bench: the text field did not show\n");
            return 1;
        }
    } else {
        desktop.frontmost = FakeDestinationProbes::application(QStringLiteral("org.gnome.TextEditor"), 4242,
                                                               QStringLiteral("Text Editor"));
        desktop.focus = FakeDestinationProbes::textField();
        auto pasteboard = std::make_shared<FakeDictationPasteboard>();
        FakeDictationPasteboard *board = pasteboard.get();
        pasteboard->onKeystroke([&keystroke, board] {
            keystroke = SteadyClock::now();
            board->setFetched(true); // the target took the text at once
        });
        services.platform.makeKeyEventSource = [&keyboard] {
            auto source = std::make_unique<FakeKeyEventSource>();
            keyboard = source.get();
            return source;
        };
        services.platform.makeAudioInput = [&microphone] {
            auto input = std::make_unique<FakeAudioInput>();
            microphone = input.get();
            return input;
        };
        services.platform.pasteboard = pasteboard;
        services.platform.pasteKeystroke = pasteboard->keystroke();
        services.platform.probes = desktop.probes();
        services.platform.requestManualAccessibility = [](const DestinationApplication &) { return true; };
    }
    services.speechEngine = engine;
    services.speechModels = std::make_shared<FixedModelSource>(QString::fromStdString(modelPath));
    if (options.hud)
        services.hudPanel = HUDPanelWindow::factory(nullptr, Clock::system());

    Settings settings;
    settings.didOnboard = true;
    settings.autoPaste = true;
    settings.liveTranscript = false;
    settings.shareAnalytics = false;
    settings.language = QStringLiteral("en");
    settings.hotkey = Hotkey::rightControl;
    settings.whisperModel = QString::fromStdString(options.shape);
    AppAssembly assembly(settings, std::move(services));
    AppController &controller = assembly.controller();
    StatusIconAnimator icon(nullptr);
    std::unique_ptr<TrayMenu> tray;
    if (options.tray)
        tray = std::make_unique<TrayMenu>(
            assembly.trayMenuSources(), icon, [] {}, [](const QString &) {});
    controller.startListening();
    if (!options.desktop && (!keyboard || !microphone)) {
        std::fprintf(stderr, "vantelo-take-bench: the controller made no keyboard or microphone\n");
        return 1;
    }

    // Load and prewarm the app's model as the app does before the first take.
    bool loaded = false;
    auto loading = loadModel(controller.transcriber(), loaded);
    if (!waitFor([&] { return loaded; }, 600000)) {
        std::fprintf(stderr, "vantelo-take-bench: the model did not load\n");
        return 1;
    }

    const int key = hotkeyKeyCode(controller.settings().hotkey);
    const QList<float> take(audio.begin(), audio.end());
    Figures appEngine, toolEngineMs, appCpu, toolCpu, beforeEngine, afterEngine, outside, appFaults, toolFaults,
        mainCpu;
    bool same = true;
    QString appText, toolText;

    const auto runTool = [&] {
        waitFor([&] { return controller.hud().model().state().kind == HUDControllerState::Kind::hidden; }, 5000);
        // Exactly the samples the app's engine was given in the take before.
        const std::vector<float> samples = [&] {
            std::lock_guard lock(marks.mutex);
            return marks.samples;
        }();
        const long faults = minorFaults();
        const double cpu0 = processCpuMs();
        const auto start = SteadyClock::now();
        const WhisperTranscription result = toolEngine->transcribe(samples.data(), samples.size(), toolOptions);
        toolEngineMs.add(msBetween(start, SteadyClock::now()));
        toolCpu.add(processCpuMs() - cpu0);
        toolFaults.add(double(minorFaults() - faults));
        QString text;
        for (const auto &segment : result.segments)
            text += QString::fromStdString(segment.text);
        toolText = text;
    };
    const int x11Key = key + 8;
    const auto runApp = [&]() -> bool {
        if (options.desktop) {
            if (!X11TestKeyboard::press(x11Key))
                return false;
        } else {
            keyboard->press(key);
        }
        if (!waitFor([&] { return controller.isRecording(); }, 5000))
            return false;
        QElapsedTimer held;
        held.start();
        if (options.desktop) {
            TestMicrophone voice;
            if (!voice.play(QList<float>(take)) || !voice.waitUntilPlayed())
                return false;
            // The source hands the audio on at its own pace: hold on until it all came through.
            waitFor([&] { return held.elapsed() >= qint64(options.seconds * 1000) + 400; }, 60000);
        } else {
            for (qsizetype at = 0; at < take.size(); at += 1024)
                microphone->feed(take.mid(at, 1024));
            // The take must be long enough to count; the audio itself is already all there.
            waitFor([&] { return held.elapsed() >= 600; }, 5000);
        }
        keystroke = {};
        const auto keyUp = SteadyClock::now();
        if (options.desktop)
            X11TestKeyboard::release(x11Key);
        else
            keyboard->release(key);
        if (!waitFor([&] { return keystroke != SteadyClock::time_point{}; }, 600000))
            return false;
        {
            std::lock_guard lock(marks.mutex);
            appEngine.add(msBetween(marks.start, marks.end));
            appCpu.add(marks.cpuEnd - marks.cpuStart);
            appFaults.add(double(marks.faults));
            mainCpu.add(marks.mainCpu);
            beforeEngine.add(msBetween(keyUp, marks.start));
            afterEngine.add(msBetween(marks.end, keystroke));
            outside.add(msBetween(keyUp, marks.start) + msBetween(marks.end, keystroke));
            appText = marks.text;
        }
        // Let the take finish (the paste settle wait and the result pill) before the next one.
        return waitFor([&] { return !controller.isWorking(); }, 10000);
    };

    // One of each first, uncounted: caches, pages and threads warm on both sides.
    if (!runApp()) {
        std::fprintf(stderr, "vantelo-take-bench: the take did not complete\n");
        return 1;
    }
    runTool();
    appEngine = toolEngineMs = appCpu = toolCpu = beforeEngine = afterEngine = outside = appFaults = toolFaults
        = mainCpu = Figures();

    const std::vector<pid_t> load = startLoad(options.load);
    for (int run = 0; run < options.runs; ++run) {
        // Alternate which side goes first, so that a drifting machine load favours neither.
        const bool toolFirst = run % 2 == 0 && !options.desktop;
        if (toolFirst)
            runTool();
        const bool ok = runApp();
        if (!toolFirst)
            runTool();
        if (!ok) {
            stopLoad(load);
            std::fprintf(stderr, "vantelo-take-bench: a take did not complete\n");
            return 1;
        }
        same = same && appText == toolText;
    }
    stopLoad(load);

    std::printf("shape %s (%s), %.1f s of audio, %d threads, %d runs, %d loading processes, pill %s, tray %s, "
                "platform %s%s\n",
                options.shape.c_str(), options.type.c_str(), options.seconds, toolEngine->threadCount(), options.runs,
                options.load, options.hud ? "on" : "off", options.tray ? "on" : "off",
                qPrintable(QGuiApplication::platformName()), options.desktop ? ", live desktop" : "");
    std::printf("%-34s %10s %10s\n", "", "min", "median");
    const auto row
        = [](const char *name, const Figures &f) { std::printf("%-34s %10.1f %10.1f\n", name, f.min(), f.median()); };
    row("tool engine ms", toolEngineMs);
    row("app engine ms", appEngine);
    std::printf("%-34s %10.3f %10.3f\n", "app / tool", appEngine.min() / toolEngineMs.min(),
                appEngine.median() / toolEngineMs.median());
    row("tool CPU ms", toolCpu);
    row("app CPU ms (whole process)", appCpu);
    row("app main thread CPU ms in engine", mainCpu);
    std::printf("%-34s %10.1f\n", "app main thread CPU % of engine", 100.0 * mainCpu.median() / appEngine.median());
    row("tool minor page faults", toolFaults);
    row("app minor page faults", appFaults);
    row("key-up -> engine start ms", beforeEngine);
    row("engine end -> Ctrl+V posted ms", afterEngine);
    row("outside the engine ms", outside);
    std::printf("same text on both sides: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
