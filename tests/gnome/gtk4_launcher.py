#!/usr/bin/python3
# A small GTK 4 launcher for the GNOME tests: one button that starts the command given as its
# arguments as a launcher does, through GTK's launch context, so that the desktop gives the
# started program an activation token for the key press that started it. Prints "READY <pid>"
# once its window is shown, its button focused, "LAUNCHED" after each start.
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def launch(button):
    display = button.get_display()
    command = " ".join(GLib.shell_quote(argument) for argument in sys.argv[1:])
    flags = Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION
    info = Gio.AppInfo.create_from_commandline(command, "Second start", flags)
    info.launch([], display.get_app_launch_context())
    say("LAUNCHED")


def activate(app):
    window = Gtk.ApplicationWindow(application=app, title="Launcher")
    window.set_default_size(320, 200)
    button = Gtk.Button(label="Start")
    button.connect("clicked", launch)
    window.set_child(button)
    window.present()
    button.grab_focus()

    def ready():
        if window.get_mapped():
            say("READY %d" % os.getpid())
            return False
        return True

    GLib.timeout_add(100, ready)


app = Gtk.Application(application_id="app.vantelo.tests.launcher",
                      flags=Gio.ApplicationFlags.NON_UNIQUE)
app.connect("activate", activate)
app.run([sys.argv[0]])
