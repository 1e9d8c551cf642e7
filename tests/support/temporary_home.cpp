/*
 * Redirects the two XDG variables into a temporary folder and restores them on destruction.
 */
#include "support/temporary_home.h"

#include <QDir>

TemporaryHome::TemporaryHome()
    : m_previousDataHome(qgetenv("XDG_DATA_HOME"))
    , m_previousConfigHome(qgetenv("XDG_CONFIG_HOME"))
    , m_hadDataHome(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    , m_hadConfigHome(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
}

TemporaryHome::~TemporaryHome()
{
    // An unset variable reads as empty too, so the flag tells whether to restore or unset it.
    if (m_hadDataHome)
        qputenv("XDG_DATA_HOME", m_previousDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    if (m_hadConfigHome)
        qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

void TemporaryHome::clear()
{
    // Removes the two folders themselves; the root and the variables stay.
    QDir(dataHome()).removeRecursively();
    QDir(configHome()).removeRecursively();
}
