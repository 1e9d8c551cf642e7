#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// A 1 px rule across the available width.
class Hairline : public QWidget {
    Q_OBJECT

public:
    // In a fixed colour.
    explicit Hairline(QColor color, QWidget *parent = nullptr);
    // In the faint hairline of the look of the window it sits in, `inset` pixels short of either end.
    static Hairline *faint(int inset, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Hairline(int inset, QWidget *parent);

    std::optional<QColor> m_color; // none: the look's faint hairline
    int m_inset = 0;
};
