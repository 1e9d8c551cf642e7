#pragma once

#include "onboarding/ui/onboarding_page.h"

#include <functional>

// Step 0: where Vantelo lives.
class IntroductionPage : public OnboardingPage {
    Q_OBJECT

public:
    IntroductionPage(OnboardingFlow &flow, std::function<bool()> presentCallout, std::function<void()> dismissCallout,
                     bool trayAvailable, QWidget *parent);
    void appear() override;
    void disappear() override;
    QWidget *mockBar() const { return m_mock; }

private:
    std::function<bool()> m_present;
    std::function<void()> m_dismiss;
    QWidget *m_mock;
};
