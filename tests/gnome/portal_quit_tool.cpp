// Ends as the program does (its quit limit over the whole end, the desktop's services let go
// before the application) after its first paste asked the desktop whether it may type. Prints
// "ASKED" once the question is out and "ANSWER <ok|refused|failed>" when the desktop answered;
// a line "quit" on its input quits as the menu's Quit does, SIGTERM as a logout does. For the
// GNOME session's tests.
#include "platform/dictation_pasteboard.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform_services.h"
#include "shell/orderly_quit.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr std::chrono::seconds quitLimit(5);

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    OrderlyQuit quit(quitLimit);
    quit.coverProcessExit();
    installLinuxPlatformServices();
    if (PlatformServices::live().mechanisms.paste != DictationMechanisms::Paste::remoteDesktopPortal) {
        std::fprintf(stderr, "portal-quit: this desktop pastes through no remote-control portal\n");
        return 2;
    }
    // The program tells what the desktop answered in its log; the answer is repeated on stdout.
    static QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
              if (message.contains(QLatin1String("allows Vantelo to type")))
                  say("ANSWER ok");
              else if (message.contains(QLatin1String("typing was not allowed")))
                  say("ANSWER refused");
              else if (message.contains(QLatin1String("remote-control portal failed")))
                  say("ANSWER failed");
              previous(type, context, message);
          });
    QTimer::singleShot(0, [] {
        const std::shared_ptr<DictationPasteboard> pasteboard = PlatformServices::live().pasteboard;
        pasteboard->setString(QStringLiteral("asked"));
        pasteboard->expectPaste();
        PlatformServices::live().pasteKeystroke(PasteShortcut::ctrlV);
        say("ASKED");
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[64];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0)
            input.setEnabled(false);
        if (got > 0 && QByteArray(buffer, int(got)).contains("quit"))
            QApplication::quit();
    });
    return quit.run([] { return QApplication::exec(); }, [] { releaseLinuxPlatformServices(); });
}
