#pragma once

#include <QString>
#include <QTextEdit>

// A meeting's transcript, shown whole and sized to its text (the column around it scrolls, not
// it), selectable and read line by line by a screen reader. Lines that come at the end are laid
// out by themselves: a live transcript costs as much per new line an hour into a meeting as in its
// first minute, where setting a label's text again lays out all of it.
class TranscriptTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit TranscriptTextView(QWidget *parent = nullptr);

    // Shows `text`: only its new lines when it continues what is shown, else all of it anew.
    void setTranscript(const QString &text);
    QString transcript() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The column scrolls: a wheel over the transcript moves it, never the text inside.
    void wheelEvent(QWheelEvent *event) override;

private:
    void fitHeight();

    QString m_text;
};
