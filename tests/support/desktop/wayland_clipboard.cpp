/*
 * Reads and sets the clipboard by running wl-paste and wl-copy as child processes, each given 10
 * s.
 */
#include "support/desktop/wayland_clipboard.h"

#include <QProcess>
#include <QString>
#include <QTest>

QByteArray WaylandClipboard::text()
{
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"),
                {QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("text/plain")});
    // qWaitFor() keeps handling events. If this process owns the clipboard, a blocking wait would
    // leave wl-paste without its answer.
    if (!QTest::qWaitFor([&] { return paste.state() == QProcess::NotRunning; }, 10000)) {
        paste.kill();
        paste.waitForFinished(1000);
        return "(wl-paste hung)";
    }
    return paste.readAllStandardOutput();
}

bool WaylandClipboard::setText(const QByteArray &text)
{
    QProcess copy;
    copy.start(QStringLiteral("wl-copy"),
               {QStringLiteral("--type"), QStringLiteral("text/plain"), QString::fromUtf8(text)});
    return copy.waitForFinished(10000) && copy.exitCode() == 0;
}
