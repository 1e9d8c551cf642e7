// Starts as a second launch of the program does: it hands the running one the activation token
// the desktop gave it (its own environment) over the single-instance channel, and ends. For the
// GNOME session's tests, where a launcher starts it as the user's key press asks.
#include "shell/instance_channel.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return InstanceChannel::send(InstanceChannel::reopenLine(InstanceChannel::launchActivationToken())) ? 0 : 1;
}
