/*
 * Holds one message at a time: a new one replaces the last, and messageChanged tells listeners to
 * read it again.
 */
#include "meetings/meetings_alert.h"

#include "meetings/meeting_store.h"

MeetingsAlert::MeetingsAlert(MeetingStore &store, QObject *parent)
    : QObject(parent)
{
    connect(&store, &MeetingStore::errorMessageChanged, this, [this, &store] {
        // A cleared store error leaves the shown message standing until dismiss.
        if (const auto text = store.errorMessage())
            show(*text);
    });
}

void MeetingsAlert::show(const QString &text)
{
    m_message = text;
    emit messageChanged();
}

void MeetingsAlert::dismiss()
{
    if (!m_message)
        return;
    m_message.reset();
    emit messageChanged();
}
