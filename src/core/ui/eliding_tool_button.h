#pragma once

#include <QToolButton>

// A tool button whose title gives way to the window's width: it is drawn cut with "…" and shown
// whole in its tool tip, instead of widening its pane past the window. It keeps room for at least
// `shortestTitle` (or the whole title, when that is shorter).
class ElidingToolButton : public QToolButton {
public:
    explicit ElidingToolButton(QString shortestTitle, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void setTitle(const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateTip();

    QString m_shortestTitle;
};
