#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A terminal emulator of the desktop with a program reading what is typed into it: `cat`, with
// the terminal's line editing off so that pasted text reaches it at once (no Enter needed), and
// writing it to a file the test reads back. The terminal echoes what it gets, as a shell does.
// Ends the program (and so the terminal's window) when destroyed.
class TestTerminal {
public:
    enum Kind {
        xterm, // stock xterm with Ctrl+Shift+V bound to paste the clipboard, as its users bind it
        gnomeTerminal,
        konsole,
    };

    explicit TestTerminal(Kind kind);
    ~TestTerminal();
    TestTerminal(const TestTerminal &) = delete;
    TestTerminal &operator=(const TestTerminal &) = delete;

    static QString name(Kind kind);
    // Whether the terminal's program is installed (scripts/install-deps --test).
    static bool available(Kind kind);

    // Starts it and waits until the reading program runs; false, with `log()`, on failure.
    // Without `echo` the terminal shows nothing of what it gets.
    bool start(bool echo = true);
    // The process that owns the terminal's window (gnome-terminal's server, not its launcher).
    qint64 windowProcessId() const;
    // What the reading program has received so far, without the keys of F9 (held as the
    // push-to-talk shortcut on KWin's test keyboard, it reaches the terminal as well).
    QString received() const;
    bool waitForReceived(const QString &expected, int timeoutMs = 15000) const;
    QString log() const;

private:
    Kind m_kind;
    QTemporaryDir m_folder;
    mutable QProcess m_process;
    qint64 m_readerPid = 0;
};
