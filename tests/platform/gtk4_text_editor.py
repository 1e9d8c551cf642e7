#!/usr/bin/python3
# A small GTK 4 editor for the desktop tests: a text view to dictate into, and beside it the
# fields a destination check must refuse (a password entry, a text view that cannot be edited)
# and a plain entry. It exposes itself over AT-SPI as GTK 4 does for every
# application, and tells on standard output what happens to it:
#   READY <pid>                  the window is shown and the text view has the focus
#   ACTIVE 1 | ACTIVE 0          the window became active or stopped being so
#   FOCUSED <name>               the named field took the focus (after "focus <name>")
#   TEXT <base64 of UTF-8>       what the text view holds, after every change
#   CHANGED <name>               the entry or the password entry was changed
# Standard input takes "focus <name>" (text, entry, password, readonly); the editor ends when
# its input closes.
import base64
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def build(app, title):
    window = Gtk.ApplicationWindow(application=app, title=title)
    window.set_default_size(640, 420)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    fields = {
        "entry": Gtk.Entry(),
        "password": Gtk.PasswordEntry(),
        "readonly": Gtk.TextView(editable=False),
    }
    for field in fields.values():
        box.append(field)
    scroller = Gtk.ScrolledWindow(vexpand=True)
    fields["text"] = Gtk.TextView()
    scroller.set_child(fields["text"])
    box.append(scroller)
    window.set_child(box)

    def text_changed(buffer):
        start, end = buffer.get_bounds()
        say("TEXT " + base64.b64encode(buffer.get_text(start, end, True).encode()).decode())

    fields["text"].get_buffer().connect("changed", text_changed)
    for name in ("entry", "password"):
        fields[name].connect("changed", lambda _field, name=name: say("CHANGED " + name))
    window.connect("notify::is-active", lambda w, _: say("ACTIVE %d" % int(w.is_active())))

    pending = [b""]

    def command(line):
        verb, _, name = line.partition(" ")
        field = fields.get(name)
        if field is None:
            return
        if verb == "focus":
            field.grab_focus()
            say("FOCUSED " + name)

    def readable(_channel, condition):
        data = os.read(0, 4096) if condition & GLib.IO_IN else b""
        if not data:
            app.quit()
            return False
        pending[0] += data
        *lines, pending[0] = pending[0].split(b"\n")
        for line in lines:
            command(line.decode().strip())
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.IO_IN | GLib.IO_HUP, readable)
    window.present()
    fields["text"].grab_focus()
    say("READY %d" % os.getpid())


def main():
    title = "GTK 4 editor"
    if "--title" in sys.argv[1:-1]:
        title = sys.argv[sys.argv.index("--title") + 1]
    app = Gtk.Application(application_id="org.vantelo.test.Gtk4Editor",
                          flags=Gio.ApplicationFlags.NON_UNIQUE)
    app.connect("activate", lambda a: build(a, title))
    return app.run([sys.argv[0]])


if __name__ == "__main__":
    sys.exit(main())
