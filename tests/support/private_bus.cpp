/*
 * Runs a dbus-daemon child on a configuration written to a temporary folder and hands out named
 * connections to it. The constructor returns early when a step fails, which leaves the address
 * empty, so isValid() has to be checked before connecting.
 */
#include "private_bus.h"

#include <QFile>

PrivateBus::PrivateBus()
{
    if (!m_folder.isValid())
        return;
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    file.close();
    m_daemon.start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(3000))
        return;
    // The daemon prints its address as one line on standard output. Up to 50 waits of 100 ms allow
    // it about five seconds.
    for (int i = 0; i < 50 && !m_daemon.canReadLine(); ++i)
        m_daemon.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
}

PrivateBus::~PrivateBus()
{
    // Qt keeps named connections in a global registry, so each is dropped by name before the
    // daemon goes away.
    for (const QString &name : m_names)
        QDBusConnection::disconnectFromBus(name);
    m_daemon.kill();
    m_daemon.waitForFinished(2000);
}

QDBusConnection PrivateBus::connect(const QString &name) const
{
    const_cast<PrivateBus *>(this)->m_names << name;
    return QDBusConnection::connectToBus(m_address, name);
}
