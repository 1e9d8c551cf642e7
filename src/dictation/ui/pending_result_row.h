#pragma once

#include "dictation/dictation_lifecycle.h"

#include <QFrame>
#include <QLabel>

class QPushButton;

// A result's text, at most a few lines while folded (the last cut with an ellipsis), all of it
// when unfolded. The whole text stays the label's accessible description.
class FoldedText : public QLabel {
    Q_OBJECT

public:
    static constexpr int foldedLines = 4;

    explicit FoldedText(QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    void setUnfolded(bool unfolded);
    bool isUnfolded() const { return m_unfolded; }
    // Whether the folded form leaves part of the text out at the current width.
    bool isCut() const { return m_cut; }

signals:
    void cutChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refold();

    QString m_full;
    bool m_unfolded = false;
    bool m_cut = false;
};

// One result of the "Dictation results" window: what became of it, its notice and its text, with
// Copy and Dismiss at its top so they stay in view however long the text is.
class PendingResultRow : public QFrame {
    Q_OBJECT

public:
    explicit PendingResultRow(const DictationLifecycle::Pending &entry, QWidget *parent = nullptr);

    void setEntry(const DictationLifecycle::Pending &entry);
    void restyle(bool dark);
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *dismissButton() const { return m_dismiss; }

signals:
    void copyRequested();
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateFoldButton();

    QLabel *m_status;
    QLabel *m_notice;
    FoldedText *m_text;
    QPushButton *m_fold;
    QPushButton *m_copy;
    QPushButton *m_dismiss;
    bool m_dark = false;
};
