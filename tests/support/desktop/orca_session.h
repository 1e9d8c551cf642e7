#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

#include <sys/types.h>

// A real screen reader (Orca) in the test session, as a blind user runs it: started before the
// program under test (construct it before the QApplication), never with --replace (that would end
// every Orca of this user on the machine), and ended by its process id. What it speaks and where it
// believes the focus is are read from its debug file: "SPEECH OUTPUT:" and "Changing locusOfFocus"
// lines. Orca writes that file through a buffer that a file on disk would keep for minutes, so it
// is given a terminal instead (Python writes a terminal line by line), which a thread of this
// session drains into memory and into a file kept beside it. The waits turn this thread's event loop when there is one,
// since Orca asks the program under test (maybe this very process) for names and states while it speaks.
class OrcaSession {
public:
    OrcaSession();
    ~OrcaSession();
    OrcaSession(const OrcaSession &) = delete;
    OrcaSession &operator=(const OrcaSession &) = delete;

    // Starts Orca and waits until it has said that it is on; false (with why()) when it is not
    // installed or never got ready.
    bool start(int timeoutMs = 60000);
    bool isRunning() const { return m_pid > 0; }
    QString why() const { return m_why; }
    QString debugFile() const { return m_debugFile; }

    // A place in the log: waits and reads from a mark look only at what came after it.
    qsizetype mark();

    // Utterances (the text of "SPEECH OUTPUT:" lines) after `since`, in order.
    QStringList speechSince(qsizetype since);
    // Where Orca moved its focus after `since`: the object after " to " of each line, as Orca
    // prints it ("[combo box | Hotkey]").
    QStringList focusChangesSince(qsizetype since);

    // Waits until an utterance after `since` contains `fragment` (case-sensitive). Generous by
    // default: Orca's Python and the program's answers both slow down on a busy machine.
    bool waitForSpeech(const QString &fragment, qsizetype since, int timeoutMs = 30000);
    // Waits until Orca's focus moved to an object whose printed form contains `fragment`.
    bool waitForFocus(const QString &fragment, qsizetype since, int timeoutMs = 30000);
    // Waits until nothing new was spoken for `quietMs` (at most `timeoutMs`).
    bool waitUntilQuiet(int quietMs = 1500, int timeoutMs = 20000);

    // A short report of what was said after `since`, for failure messages.
    QString transcriptSince(qsizetype since);

    // Presses and releases a key given by its X keysym name ("Tab", "space", "Down", "Return",
    // "Escape"), by key code through XTest, with `modifiers` held around it ("Shift_L").
    static bool tap(const char *keysymName, const QStringList &modifiers = {});

private:
    QStringList readLines();
    void stop();
    void drain();

    pid_t m_pid = -1;
    pid_t m_speechServerBefore = -1; // a speech server that ran before Orca, left alone
    int m_terminal = -1; // the side this session reads
    int m_terminalEnd = -1; // Orca's side, held open so that reading never ends early
    std::thread m_drainer;
    std::atomic<bool> m_stopping = false;
    std::mutex m_receivedLock;
    QByteArray m_received;
    QString m_folder;
    QString m_debugFile;
    QString m_why;
    QStringList m_lines;
    QByteArray m_partial;
};
