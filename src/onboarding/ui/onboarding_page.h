#pragma once

#include <QWidget>

class OnboardingFlow;

// The five pages of the first-run window. Each draws from the flow and calls back into it;
// `appear` and `disappear` run when the page is shown and left.
class OnboardingPage : public QWidget {
    Q_OBJECT

public:
    OnboardingPage(OnboardingFlow &flow, QWidget *parent)
        : QWidget(parent)
        , m_flow(flow)
    {
    }
    virtual void appear() {}
    virtual void disappear() {}

protected:
    OnboardingFlow &m_flow;
};
