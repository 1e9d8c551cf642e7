#pragma once

#include <QWidget>

#include <functional>

class AppController;

// The first-run window "Welcome to Vantelo" (720 × 470). Its steps come later; for now it tells
// the user the push-to-talk key and finishes onboarding, so dictation can start.
class OnboardingWindow : public QWidget {
    Q_OBJECT

public:
    OnboardingWindow(AppController &controller, std::function<void(bool)> applyLoginItem, QWidget *parent = nullptr);

    // What finishing does: mark onboarding done, save, count, start listening, apply the login
    // item, close, and open the dashboard.
    void finish();

private:
    AppController &m_controller;
    std::function<void(bool)> m_applyLoginItem;
};
