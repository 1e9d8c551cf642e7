#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

// One line of plain text cut at the end with an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    ElidedLabel(QString text, QFont font, QColor color, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};
