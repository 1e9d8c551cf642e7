/*
 * Builds the transcriber and the store first, because the operations are constructed from both,
 * and takes them down in reverse.
 */
#include "support/meetings_harness.h"

#include "meetings/meeting_operations.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "settings/data_folder.h"
#include "settings/settings.h"
#include "speech/transcriber.h"

MeetingsHarness::MeetingsHarness()
{
    m_transcriber = std::make_unique<Transcriber>(Settings().whisperModel, *speech, *models);
    m_store = std::make_unique<MeetingStore>(DataFolder::storageDirectory() + QStringLiteral("/Meetings"),
                                             std::make_unique<MeetingRecorder>(microphoneMaker()),
                                             std::chrono::seconds(7200), &clock);
    m_operations = std::make_unique<MeetingOperations>(*m_store, *m_transcriber, dictation);
}

MeetingsHarness::~MeetingsHarness()
{
    // Reset by hand because members would otherwise be destroyed only after this body, and so
    // after settle().
    m_operations.reset();
    m_store.reset();
    m_transcriber.reset();
    settle();
}
