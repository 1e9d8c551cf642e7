#include "gtk4_test_editor.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Debian's python3, where python3-gi lives (a python3 earlier on the PATH may lack it).
const QString python = QStringLiteral("/usr/bin/python3");

} // namespace

Gtk4TestEditor::Gtk4TestEditor(QObject *parent)
    : TestWindowProcess(3000, parent)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

bool Gtk4TestEditor::available()
{
    if (!QFileInfo(python).isExecutable())
        return false;
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('Gtk', '4.0')")});
    return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

bool Gtk4TestEditor::show(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // What is drawn does not matter here; software GL would only load a busy machine more.
    environment.insert(QStringLiteral("GSK_RENDERER"), QStringLiteral("cairo"));
    m_process.setProcessEnvironment(environment);
    m_process.start(python, QStringList{QStringLiteral(VNT_TEST_GTK4_EDITOR)} + arguments);
    return m_process.waitForStarted(5000) && waitForLine("READY", 30000);
}

bool Gtk4TestEditor::focus(const QString &field)
{
    return send("focus " + field.toUtf8(), "FOCUSED " + field.toUtf8());
}

bool Gtk4TestEditor::send(const QByteArray &line, const QByteArray &answer)
{
    forgetLine(answer);
    m_process.write(line + '\n');
    return waitForLine(answer, 10000);
}

bool Gtk4TestEditor::isActive() const
{
    // The latest ACTIVE line tells; before the first, the window is not active yet.
    for (auto line = lines().crbegin(); line != lines().crend(); ++line) {
        if (line->startsWith("ACTIVE "))
            return line->mid(7) == "1";
    }
    return false;
}

QStringList Gtk4TestEditor::changedFields() const
{
    QStringList fields;
    for (const QByteArray &line : lines()) {
        if (line.startsWith("CHANGED "))
            fields << QString::fromUtf8(line.mid(8));
    }
    fields.removeDuplicates();
    return fields;
}

QString Gtk4TestEditor::log() const
{
    QStringList printed;
    for (const QByteArray &line : lines())
        printed << QString::fromUtf8(line);
    return printed.join(QLatin1String(" | "));
}
