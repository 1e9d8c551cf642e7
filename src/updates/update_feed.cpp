/*
 * Passes the feed's reports on to the installed closures, reducing numeric codes to booleans; with
 * no closure set a report does nothing, a relaunch is not postponed and install-on-quit still
 * answers true.
 */
#include "update_feed.h"

void UpdaterProbe::didFindValidUpdate(const UpdateItem &item)
{
    if (onFound)
        onFound(item);
}

void UpdaterProbe::didFinishLoadingAppcast()
{
    if (onAppcastLoaded)
        onAppcastLoaded();
}

void UpdaterProbe::didNotFindUpdate(int reason)
{
    if (onNotFound)
        onNotFound(reason == UpdateFeed::onLatestVersionReason);
}

void UpdaterProbe::didAbortWithError(int code)
{
    if (onAborted)
        onAborted(code == noUpdateCode, code == userCanceledInstallationCode);
}

void UpdaterProbe::didFinishUpdateCycle(int errorCode)
{
    // Finding no update (1001) or a user's cancel (4007) ends the cycle without failure; code 2001
    // counts as one.
    if (onFinished)
        onFinished(errorCode != 0 && errorCode != userCanceledInstallationCode && errorCode != noUpdateCode);
}

bool UpdaterProbe::shouldPostponeRelaunch(std::function<void()> relaunch)
{
    return onPostponeRelaunch ? onPostponeRelaunch(std::move(relaunch)) : false;
}

bool UpdaterProbe::willInstallUpdateOnQuit(const UpdateItem &item, std::function<void()> installNow)
{
    if (onReadyToInstall)
        onReadyToInstall(item, std::move(installNow));
    return true;
}
