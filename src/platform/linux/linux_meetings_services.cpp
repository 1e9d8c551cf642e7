/*
 * Sets two live meetings services: a factory that builds a new audio player at each call, and one
 * shared file manager.
 */
#include "platform/linux/linux_meetings_services.h"

#include "meetings/meetings_view_services.h"
#include "platform/linux/dbus_file_manager.h"
#include "platform/linux/sndfile_audio_player.h"

void installLinuxMeetingsServices()
{
    MeetingsViewServices &services = MeetingsViewServices::live();
    services.makePlayer = [] { return std::make_unique<SndfileAudioPlayer>(); };
    services.fileManager = std::make_shared<DBusFileManager>();
}
