/*
 * Keeps the folding state and emits changed() only when a call has really altered it.
 */
#include "meetings/meeting_disclosure.h"

void MeetingDisclosure::setDetailsExpanded(bool value)
{
    if (m_detailsExpanded == value)
        return;
    m_detailsExpanded = value;
    emit changed();
}

void MeetingDisclosure::setIncludePrivateNotes(bool value)
{
    if (m_includePrivateNotes == value)
        return;
    m_includePrivateNotes = value;
    emit changed();
}

void MeetingDisclosure::toggleSection(int id)
{
    // remove() returns false for an id that was not in the set, so one call tells closing from
    // opening.
    if (!m_expandedSections.remove(id))
        m_expandedSections.insert(id);
    emit changed();
}

void MeetingDisclosure::reset()
{
    if (!m_detailsExpanded && !m_includePrivateNotes && m_expandedSections.isEmpty())
        return;
    m_detailsExpanded = false;
    m_includePrivateNotes = false;
    m_expandedSections.clear();
    emit changed();
}
