#pragma once

#include <QComboBox>

// A menu that changes only by an explicit choice: a wheel over it while it is closed scrolls
// whatever holds it, and the wheel never gives it the focus. Assistive technology announces it by
// its accessible name (the row it sits in), with the chosen entry as its value.
class ChoiceMenu : public QComboBox {
    Q_OBJECT

public:
    explicit ChoiceMenu(QWidget *parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

protected:
    void wheelEvent(QWheelEvent *event) override;
};
