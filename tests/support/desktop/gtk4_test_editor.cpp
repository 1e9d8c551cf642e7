#include "gtk4_test_editor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>

namespace {

// Debian's python3, where python3-gi lives (a python3 earlier on the PATH may lack it).
const QString python = QStringLiteral("/usr/bin/python3");

} // namespace

Gtk4TestEditor::Gtk4TestEditor(QObject *parent)
    : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &Gtk4TestEditor::readLines);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

Gtk4TestEditor::~Gtk4TestEditor()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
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
    m_lines.removeAll(answer);
    m_process.write(line + '\n');
    return waitForLine(answer, 10000);
}

void Gtk4TestEditor::readLines()
{
    while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("TEXT "))
            m_text = QString::fromUtf8(QByteArray::fromBase64(line.mid(5)));
        else if (line == "TEXT")
            m_text.clear();
        else if (line.startsWith("READY "))
            m_pid = line.mid(6).toLongLong();
        else if (line.startsWith("ACTIVE "))
            m_active = line.mid(7) == "1";
        if (!line.startsWith("TEXT"))
            m_lines << line;
    }
}

bool Gtk4TestEditor::waitForLine(const QByteArray &prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (const QByteArray &line : std::as_const(m_lines)) {
            if (line.startsWith(prefix))
                return true;
        }
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_process.waitForReadyRead(20);
        readLines();
    }
    return false;
}

bool Gtk4TestEditor::waitForText(const QString &expected, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        readLines();
        if (m_text == expected)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_process.waitForReadyRead(20);
    }
    readLines();
    return m_text == expected;
}

QStringList Gtk4TestEditor::changedFields() const
{
    QStringList fields;
    for (const QByteArray &line : m_lines) {
        if (line.startsWith("CHANGED "))
            fields << QString::fromUtf8(line.mid(8));
    }
    fields.removeDuplicates();
    return fields;
}

QString Gtk4TestEditor::log() const
{
    QStringList lines;
    for (const QByteArray &line : m_lines)
        lines << QString::fromUtf8(line);
    return lines.join(QLatin1String(" | "));
}
