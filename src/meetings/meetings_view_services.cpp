/*
 * Keeps one process-wide set of services, created on first use.
 */
#include "meetings/meetings_view_services.h"

MeetingsViewServices &MeetingsViewServices::live()
{
    static MeetingsViewServices services;
    return services;
}
