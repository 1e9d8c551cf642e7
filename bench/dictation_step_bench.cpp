// How long a compositor's key binding takes to hand a push-to-talk step to the running app.
//
//   vantelo-dictation-step-bench [--runs N]
//
// Each run starts the step program as a compositor does (a fresh process, spawned) and ends
// when the app's real single-instance channel has announced the step on its main thread: the
// time from process start to "the running app has the step". Measured for the small
// `vantelo-dictation-step` and for `vantelo --dictation` (the GUI program, which loads all its
// libraries first), each found beside this program. The channel listens in a private runtime
// folder, so a Vantelo running on this desktop is not disturbed. Figures: median, 90th
// percentile and maximum in milliseconds, with the time to start and end a process that does
// nothing as the floor of this machine at this moment (a busy machine raises every figure).
#include "platform/dictation_command.h"
#include "shell/instance_channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

struct Figures {
    double median = 0;
    double p90 = 0;
    double max = 0;
    int failed = 0;
};

Figures summarise(std::vector<double> times, int failed = 0)
{
    Figures figures;
    figures.failed = failed;
    if (times.empty())
        return figures;
    std::sort(times.begin(), times.end());
    figures.median = times[times.size() / 2];
    figures.p90 = times[std::min(times.size() - 1, times.size() * 9 / 10)];
    figures.max = times.back();
    return figures;
}

// Starting a process that does nothing (spawn to exit): the floor under any step program on
// this machine at this moment.
Figures measureProcessStart(int runs)
{
    std::vector<double> times;
    char program[] = "/bin/true";
    char *argv[] = {program, nullptr};
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer elapsed;
        elapsed.start();
        pid_t pid = 0;
        if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0)
            break;
        int status = 0;
        waitpid(pid, &status, 0);
        times.push_back(double(elapsed.nsecsElapsed()) / 1e6);
    }
    return summarise(std::move(times));
}

Figures measure(DictationCommandChannel &commands, std::vector<std::string> arguments, int runs)
{
    std::vector<double> times;
    int lost = 0;
    for (int i = 0; i < runs; ++i) {
        const char *word = i % 2 == 0 ? "press" : "release";
        arguments.back() = word;
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        QEventLoop loop;
        bool arrived = false;
        const auto connection = QObject::connect(&commands, &DictationCommandChannel::received, &loop, [&] {
            arrived = true;
            loop.quit();
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        QElapsedTimer elapsed;
        elapsed.start();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", argv[0]);
            std::exit(1);
        }
        loop.exec();
        const double ms = double(elapsed.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);
        int status = 0;
        waitpid(pid, &status, 0);
        if (arrived)
            times.push_back(ms);
        else
            ++lost;
    }
    return summarise(std::move(times), lost);
}

void report(const char *name, const Figures &figures, int runs)
{
    std::printf("%-32s runs %3d  median %7.2f ms  p90 %7.2f ms  max %7.2f ms  lost %d\n", name, runs, figures.median,
                figures.p90, figures.max, figures.failed);
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 40;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(2, std::atoi(argv[++i]));
    }
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return 1;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    DictationCommandChannel commands;
    InstanceChannel channel(commands);
    if (!channel.listen()) {
        std::fprintf(stderr, "cannot listen on %s\n", qPrintable(InstanceChannel::socketName()));
        return 1;
    }
    const std::string bin = QCoreApplication::applicationDirPath().toStdString();
    const Figures step = measure(commands, {bin + "/vantelo-dictation-step", "press"}, runs);
    report("vantelo-dictation-step", step, runs);
    report("(floor: /bin/true, start to exit)", measureProcessStart(runs), runs);
    // The GUI program is slow to start; fewer runs tell as much.
    const int guiRuns = std::max(2, runs / 4);
    report("vantelo --dictation", measure(commands, {bin + "/vantelo", "--dictation", "press"}, guiRuns), guiRuns);
    return step.failed == 0 ? 0 : 1;
}
