#pragma once

#include <QWidget>

class AppController;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The content of the "Dictation results" window: every result of this run of the program,
// newest first, each with Copy and Dismiss. It keeps no state of its own and redraws whenever
// the controller's results change.
class PendingResultsView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *windowIdentifier = "dictation-results";
    static constexpr const char *title = "Dictation results";

    explicit PendingResultsView(AppController &controller, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {600, 500}; }

private:
    void rebuild();

    AppController &m_controller;
    QLabel *m_emptyLine = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
};
