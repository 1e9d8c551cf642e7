#pragma once

#include "onboarding/ui/onboarding_page.h"

#include <QRect>

#include <functional>
#include <optional>

// Step 0: where Vantelo lives.
class IntroductionPage : public OnboardingPage {
    Q_OBJECT

public:
    // `trayIconFrame`: where the tray icon is on the screen, when the desktop says.
    IntroductionPage(OnboardingFlow &flow, std::function<bool()> presentCallout, std::function<void()> dismissCallout,
                     bool trayAvailable, QWidget *parent, std::optional<QRect> trayIconFrame = std::nullopt);
    // The headline for a tray: "up there" only for an icon in the upper half of its screen,
    // "down there" for one in the lower half, and no direction where its place is not known.
    static QString trayHeading(const std::optional<QRect> &trayIconFrame);
    void appear() override;
    void disappear() override;
    QWidget *mockBar() const { return m_mock; }

private:
    std::function<bool()> m_present;
    std::function<void()> m_dismiss;
    QWidget *m_mock;
};
