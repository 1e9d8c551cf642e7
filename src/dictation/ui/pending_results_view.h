#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>

class PendingResults;
class PendingResultRow;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The content of the "Dictation results" window: every result of this run of the program,
// newest first, each with Copy and Dismiss. Each result keeps its row while it is there, so the
// keyboard focus stays on the control the user pressed; the rows follow the results
// and the application's colour scheme.
class PendingResultsView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *windowIdentifier = "dictation-results";
    static constexpr const char *title = "Dictation results";

    explicit PendingResultsView(PendingResults &controller, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {600, 500}; }

    // The notice as this window shows it: advice to open this very window reads as advice to use
    // the button beside it.
    static QString noticeInWindow(const QString &notice);

protected:
    void changeEvent(QEvent *event) override;

private:
    void followResults();
    void restyle();

    PendingResults &m_controller;
    QLabel *m_explanation = nullptr;
    QLabel *m_emptyLine = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QHash<QUuid, PendingResultRow *> m_rowOf;
};
