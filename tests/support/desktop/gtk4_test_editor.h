#pragma once

#include "support/desktop/test_window_process.h"

#include <QStringList>

// Runs the small GTK 4 editor of the tests (tests/platform/gtk4_text_editor.py) in its own
// process and follows what it reports: its text view's text, which field has the focus and
// whether GTK thinks its window is active. Ends it when destroyed.
class Gtk4TestEditor : public TestWindowProcess {
    Q_OBJECT

public:
    explicit Gtk4TestEditor(QObject *parent = nullptr);

    // Whether python3 with GTK 4's bindings can run here.
    static bool available();

    // Starts the editor and waits until its window is shown with the text view focused.
    bool show(const QStringList &arguments = {});
    // Moves the focus to a field ("text", "entry", "password", "readonly") and waits until it has it.
    bool focus(const QString &field);

    bool isActive() const;
    // The fields other than the text view whose text changed ("entry", "password").
    QStringList changedFields() const;
    // What the editor printed besides its text, for failure messages.
    QString log() const;

private:
    bool send(const QByteArray &line, const QByteArray &answer);
};
