#pragma once

// Installs the meetings window's desktop services (audio player, file manager) as the live
// MeetingsViewServices. Called by installLinuxPlatformServices.
void installLinuxMeetingsServices();
