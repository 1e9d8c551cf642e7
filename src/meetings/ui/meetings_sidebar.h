#pragma once

#include "meetings/ui/meetings_look.h"

#include "meetings/meeting_record.h"

#include <QFrame>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class MeetingsViewState;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One meeting of the library list: its title, day and length; a click selects it.
class MeetingLibraryRow : public QFrame {
    Q_OBJECT

public:
    MeetingLibraryRow(const QUuid &id, QWidget *parent);
    QUuid meetingID() const { return m_id; }
    void display(const QString &title, const QString &subtitle, const QString &tooltip, const QString &accessibleName,
                 bool selected);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Two lines of the title at most; a longer one ends in an ellipsis.
    void fitTitle();

    QUuid m_id;
    QString m_fullTitle;
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_subtitle;
};

// The "elapsed" row of a recording: a red dot and "Recording · 01:05" (ticking) or
// "Paused · 01:05".
class MeetingElapsedRow : public QWidget {
    Q_OBJECT

public:
    explicit MeetingElapsedRow(QWidget *parent);
    void display(bool paused, double seconds);
    QString text() const;

private:
    QLabel *m_text;
};

// The left column: title, recording controls, the library and the privacy footer.
//
// The library's rows that fill a screen are made at once, so that the window opens showing
// them; the rest a batch per turn of the event loop, so that a large library does not hold the
// window while it opens.
class MeetingsSidebar : public QWidget {
    Q_OBJECT

public:
    // Rows made in one later turn of the event loop.
    static constexpr qsizetype rowsPerTurn = 40;

    MeetingsSidebar(MeetingsViewState &state, QWidget *parent);
    void refresh();
    // The elapsed time only; called every second while recording.
    void tick();

signals:
    void importRequested();

private:
    void rebuildList();
    // Hands the keyboard focus that Import had to the meeting it brought in, once it is there.
    void followImport(bool importRunning);
    // Gives the keyboard to the selected meeting's row in the library (else the first row).
    void focusSelectedMeeting();
    void buildMoreRows();
    // As many rows as the list can show at most on this screen.
    qsizetype rowsForAScreen() const;
    // A new, empty page of rows at the end of the list.
    QWidget *appendPage();
    MeetingLibraryRow *makeRow(const QUuid &id, QWidget *page);
    void displayRow(MeetingLibraryRow *row, const MeetingRecord &record, const std::optional<QUuid> &selected);
    void scheduleMoreRows();

    MeetingsViewState &m_state;
    QPushButton *m_record;
    QPushButton *m_stop;
    QPushButton *m_pause;
    MeetingElapsedRow *m_elapsed;
    QPushButton *m_import;
    QPushButton *m_disclaimer;
    QPushButton *m_reset;
    QLabel *m_status;
    QPushButton *m_cancelTranscription;
    QLabel *m_count;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QLabel *m_emptyLine;
    QString m_listKey;
    QList<MeetingRecord> m_shown; // what the list stands for; rows exist for a prefix of it
    QList<MeetingLibraryRow *> m_rows;
    QList<QWidget *> m_pages;
    bool m_moreScheduled = false;
    bool m_focusFollowsImport = false;
    std::optional<QUuid> m_selectedBeforeImport;
    // What was last shown, so that a change the user should hear is told once.
    std::optional<bool> m_toldPaused;
    std::optional<bool> m_toldRecording;
    bool m_focusToStop = false; // Record had the focus when a start disabled it
    bool m_focusAfterStop = false; // Stop had the focus: it goes to the recorded meeting
    bool m_toldHalfway = false;
};
