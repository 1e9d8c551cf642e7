#pragma once

#include "support/desktop/test_window_process.h"

#include <QStringList>

// Runs the helper window with a text field (or a clipboard owner) in its own process and
// follows what it reports. Ends it when destroyed.
class TestTextField : public TestWindowProcess {
    Q_OBJECT

public:
    explicit TestTextField(QObject *parent = nullptr);

    // Starts the window and waits until it is shown and focused; false on time-out.
    bool show(const QStringList &arguments = {});
    // Starts a process that owns the clipboard with this text and one more type.
    bool ownClipboard(const QString &text, const QString &type, const QByteArray &data);
    // What another process reads from the clipboard for these types.
    static QList<QByteArray> readClipboard(const QStringList &types);

    static QString helperPath();
};
