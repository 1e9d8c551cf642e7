#pragma once

#include <QLabel>

// A word-wrapped label that shows at most a number of lines of its text, cutting it at a word
// with "…" when it is longer; the whole text stays in the tool tip.
class FittedTextLabel : public QLabel {
    Q_OBJECT

public:
    FittedTextLabel(const QString &text, int maximumLines, QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }

    // The longest start of the text, cut at a word, that wraps into maximumLines lines of this width.
    static QString fitted(const QString &text, const QFont &font, int width, int maximumLines);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refit();

    QString m_fullText;
    int m_maximumLines;
};
