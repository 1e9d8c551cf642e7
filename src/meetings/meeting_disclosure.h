#pragma once

#include <QObject>
#include <QSet>

// What of the selected meeting's detail is unfolded: the recording details, the private notes
// in what is shared, and the notes sections opened. Another meeting starts folded.
class MeetingDisclosure : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool detailsExpanded() const { return m_detailsExpanded; }
    void setDetailsExpanded(bool value);
    bool includePrivateNotes() const { return m_includePrivateNotes; }
    void setIncludePrivateNotes(bool value);
    const QSet<int> &expandedSections() const { return m_expandedSections; }
    void toggleSection(int id);
    void reset();

signals:
    void changed();

private:
    bool m_detailsExpanded = false;
    bool m_includePrivateNotes = false;
    QSet<int> m_expandedSections;
};
