/*
 * Declares the page where a first dictation is tried; its widget pointers have no initialiser
 * here, so the constructor must set them before an accessor is called.
 */
#pragma once

#include "onboarding/ui/onboarding_page.h"

class OBButton;
class QLabel;

// Step 3: the first dictation.
class TryItPage : public OnboardingPage {
    Q_OBJECT

public:
    TryItPage(OnboardingFlow &flow, QWidget *parent);
    // The title and which key to hold, as the step is announced.
    QString heading() const override;
    void appear() override;
    void disappear() override;
    void refresh();
    QLabel *instruction() const { return m_instruction; }
    QWidget *tip() const { return m_tip; }
    QLabel *inkLine() const { return m_ink; }
    QLabel *below() const { return m_below; }
    OBButton *skipButton() const { return m_skip; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_instruction;
    QWidget *m_tip;
    QLabel *m_tipText;
    QWidget *m_box;
    QLabel *m_ink;
    QLabel *m_below;
    OBButton *m_skip;
    // Starts false, so a page that was built but not yet shown does not count as listening.
    bool m_listening = false;
};
