#pragma once

#include <QDialog>

class MeetingsViewState;
class QCheckBox;
class QPushButton;

// "Before recording": the consent sheet shown before a meeting recording starts.
class MeetingsConsentDialog : public QDialog {
    Q_OBJECT

public:
    MeetingsConsentDialog(MeetingsViewState &state, QWidget *parent);
    // Follows the state: the toggle and whether the start button may be used.
    void refresh();

    QCheckBox *skipToggle() const { return m_skip; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    MeetingsViewState &m_state;
    QCheckBox *m_skip;
    QPushButton *m_cancel;
    QPushButton *m_start;
};
