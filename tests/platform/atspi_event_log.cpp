// Listens on the AT-SPI bus as a screen reader does and prints, one line each, the events of one
// program: "EVENT <type>\t<detail1>\t<role>\t<name>\t<value>", tabs and line breaks of the texts
// shown as spaces; "NOTE <what> of <type>: <reason>" for an event whose process, role or name
// could not be had. "READY" once its listeners are registered. It asks the sending program for
// the role and name while handling each event, so that program must keep answering.
//   vantelo_test_atspi_events <pid> <event type>...
// It quits when its standard input closes.
#include <atspi/atspi.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

pid_t watched = 0;
constexpr int kAnswerTimeoutMs = 20000;

std::string flat(gchar *text)
{
    std::string out = text ? text : "";
    g_free(text);
    for (char &c : out) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return out;
}

// A line about an event that could not be told whole, with the reason, so that a test that
// waited in vain says what did come.
void note(const char *what, const char *type, GError *error)
{
    std::printf("NOTE %s of %s: %s\n", what, type, error ? error->message : "?");
    std::fflush(stdout);
    g_clear_error(&error);
}

void onEvent(AtspiEvent *event, void *)
{
    AtspiAccessible *source = event->source;
    if (!source) {
        note("no source", event->type, nullptr);
        return;
    }
    GError *error = nullptr;
    const pid_t pid = pid_t(atspi_accessible_get_process_id(source, &error));
    if (error)
        note("no process id", event->type, error);
    if (watched && pid != watched)
        return;
    error = nullptr;
    const std::string role = flat(atspi_accessible_get_role_name(source, &error));
    if (error)
        note("no role", event->type, error);
    error = nullptr;
    const std::string name = flat(atspi_accessible_get_name(source, &error));
    if (error)
        note("no name", event->type, error);
    std::string value;
    if (AtspiValue *v = atspi_accessible_get_value_iface(source)) {
        value = std::to_string(atspi_value_get_current_value(v, nullptr));
        g_object_unref(v);
    }
    std::printf("EVENT %s\t%d\t%s\t%s\t%s\n", event->type, event->detail1, role.c_str(), name.c_str(), value.c_str());
    std::fflush(stdout);
}

gboolean onInput(gint fd, GIOCondition, gpointer)
{
    char buffer[256];
    if (read(fd, buffer, sizeof buffer) <= 0) {
        atspi_event_quit();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <pid> <event type>...\n", argv[0]);
        return 2;
    }
    watched = pid_t(std::atoi(argv[1]));
    if (atspi_init() < 0)
        return 1;
    // libatspi gives a program 800 ms to answer once it has been known for 15 s, and after one
    // late answer takes it for hung and fails every question at once until it answers a ping.
    // On a busy machine a healthy program can be that slow: wait as a patient reader would, so
    // that an event is told with its role and name instead of being dropped.
    atspi_set_timeout(kAnswerTimeoutMs, kAnswerTimeoutMs);
    AtspiEventListener *listener = atspi_event_listener_new(onEvent, nullptr, nullptr);
    for (int i = 2; i < argc; ++i) {
        GError *error = nullptr;
        if (!atspi_event_listener_register(listener, argv[i], &error)) {
            std::fprintf(stderr, "cannot listen to %s: %s\n", argv[i], error ? error->message : "?");
            return 1;
        }
    }
    g_unix_fd_add(STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
    std::printf("READY\n");
    std::fflush(stdout);
    atspi_event_main();
    g_object_unref(listener);
    return 0;
}
