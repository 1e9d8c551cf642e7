// Prints, every 0.2 s, which processes have a top-level window that says it is active, as a
// screen reader sees them: "ACTIVE <pid> <pid>…" (none: "ACTIVE"). A process of its own, so that
// a test asking while its own main thread serves the clipboard never holds up a program that
// waits for that clipboard (a paste in progress) and so the test's process is seen as well.
//   vantelo_test_active_windows
// It quits when its standard input closes.
#include "support/desktop/atspi_test_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

int main()
{
    for (;;) {
        std::printf("ACTIVE");
        for (pid_t pid : AtspiTestReader::activeWindowProcesses())
            std::printf(" %d", int(pid));
        std::printf("\n");
        std::fflush(stdout);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 200) > 0) {
            char byte = 0;
            if (read(STDIN_FILENO, &byte, 1) <= 0)
                return 0;
        }
    }
}
