#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QLineEdit;

// A labelled one-line field in the onboarding style: the label above, the field on a rounded
// fill with an accent ring while it has the focus. Return runs `committed`.
class KnowMeTextField : public QWidget {
    Q_OBJECT

public:
    KnowMeTextField(const QString &label, const QString &placeholder, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }
    // ink, ink2, fill and accent, chosen by the caller.
    void setColors(const QColor &ink, const QColor &ink2, const QColor &fill, const QColor &accent);

signals:
    void textEdited(const QString &text);
    void committed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_label;
    QWidget *m_frame;
    QLineEdit *m_edit;
    QColor m_fill;
    QColor m_accent;
};
