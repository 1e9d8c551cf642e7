#pragma once

#include <QDialog>

class DictionaryStore;
class KnowMeInterview;
class ProfileStore;
class QLabel;
class QLineEdit;
class UsageCounters;
class OBButton;

// The Know Me interview as a sheet (460 × 380): five short questions that fill the profile.
// "Finish" (or Return on the last question) and "Skip" save, count, seed the personal
// dictionary and close it (accepted); closing it any other way saves nothing (rejected).
// Callers count "action.know_me_interview_started" themselves before showing it.
class KnowMeInterviewSheet : public QDialog {
    Q_OBJECT

public:
    KnowMeInterviewSheet(ProfileStore &profiles, DictionaryStore &dictionary, UsageCounters &counters, bool dark,
                         QWidget *parent = nullptr);

    KnowMeInterview &interview() const { return *m_interview; }
    void setDark(bool dark);

    // The answer field, "Next"/"Finish", "‹ Back" and "Skip", for tests.
    QLineEdit *answerField() const { return m_answer; }
    OBButton *nextButton() const { return m_next; }
    OBButton *backButton() const { return m_back; }
    OBButton *skipButton() const { return m_skip; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    bool m_keysInstalled = false;

    KnowMeInterview *m_interview;
    QWidget *m_dots;
    OBButton *m_skip;
    QLabel *m_eyebrow;
    QLabel *m_prompt;
    QLabel *m_hint;
    QWidget *m_answerFrame;
    QLineEdit *m_answer;
    OBButton *m_back;
    OBButton *m_next;
};
