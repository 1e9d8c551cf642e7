#pragma once

#include "onboarding/speech_engine_options.h"

#include <QAbstractButton>

#include <functional>

// One engine of the list: the whole row is the button.
class EngineRow : public QAbstractButton {
public:
    EngineRow(const EngineOption &option, bool recommended, std::function<bool()> selected, QWidget *parent);
    QSize sizeHint() const override { return {560, 38}; }
    void syncChecked();
    // Whether its focus came by the keyboard (its ring is drawn).
    bool showsKeyboardFocus() const { return hasFocus() && m_keyboardFocus; }

protected:
    // The step owns the choice: a click asks it to choose, the row then shows what it holds.
    void nextCheckState() override {}
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    EngineOption m_option;
    bool m_recommended;
    std::function<bool()> m_selected;
    bool m_keyboardFocus = false;
};
