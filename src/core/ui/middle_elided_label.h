#pragma once

#include <QLabel>

// One line, cut in the middle when it does not fit (both ends of a link stay readable).
class MiddleElidedLabel : public QLabel {
public:
    explicit MiddleElidedLabel(QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
