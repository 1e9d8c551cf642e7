#pragma once

#include <QLineEdit>

// A text field for a name that may be longer than the field: while it is not being edited it
// shows the text's beginning, cut at the end with "…" and whole in its tool tip, rather than the
// end that a field scrolled to its cursor shows. Editing shows and scrolls the text as usual.
class ElidingLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit ElidingLineEdit(QWidget *parent = nullptr);

    // Whether the text is drawn cut.
    bool isElided() const;
    // Sets the text from outside (not typed): shown from its beginning.
    void showText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect textArea() const;
    void updateTip();
};
