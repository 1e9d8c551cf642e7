/*
 * Declares a page that quotes the recognized words over an optional comparison; refresh() fills
 * both labels, and heading() gives the same content for screen readers.
 */
#pragma once

#include "core/ui/fitted_text_label.h"
#include "onboarding/ui/onboarding_page.h"

// Step 4: the first words, and the way out.
class FirstWordsPage : public OnboardingPage {
    Q_OBJECT

public:
    FirstWordsPage(OnboardingFlow &flow, QWidget *parent);
    void appear() override;
    QString heading() const override;
    void refresh();
    QLabel *quotation() const { return m_quote; }
    QLabel *comparison() const { return m_comparison; }

private:
    FittedTextLabel *m_quote;
    QLabel *m_comparison;
};
