#pragma once

#include <QWidget>

class OnboardingFlow;
class QLabel;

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
    // What a screen reader says when the step comes up: its title.
    virtual QString heading() const;
    // The control that takes the keyboard focus when the step comes up: the first one it shows,
    // or none.
    virtual QWidget *firstControl() const;

signals:
    // The control that held the keyboard focus went away and nothing of the step is left to take
    // it: the footer's button takes it. `keyboard`: the focus had come by the keyboard.
    void focusLeft(bool keyboard);

protected:
    OnboardingFlow &m_flow;
    QLabel *m_heading = nullptr;
};
