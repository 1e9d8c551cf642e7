#pragma once

#include "dashboard/ui/dashboard_look.h"
#include "settings/history_entry.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QToolButton;

// The moment an animated decoration draws: seconds since 1 January 2001 UTC, or 0 while
// motion is reduced (one still picture).
double decorationTime(bool reduceMotion);

// A widget that redraws itself on a timer while someone may be watching it: shown in the active
// window, which is not minimised and not covered, and only while motion is not reduced.
class AnimatedDecoration : public QWidget {
    Q_OBJECT

public:
    AnimatedDecoration(bool reduceMotion, int intervalMs, QWidget *parent = nullptr);
    bool reduceMotion() const { return m_reduceMotion; }
    double time() const { return decorationTime(m_reduceMotion); }
    bool isAnimating() const { return m_timer.isActive(); }
    // How often it redraws while watched, in milliseconds.
    int frameInterval() const { return m_timer.interval(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followWatching();

    bool m_reduceMotion;
    QTimer m_timer;
    QWidget *m_watchedWindow = nullptr;
};

// An open ring with five soft lobes that drift slowly round.
class RingGlyph : public AnimatedDecoration {
    Q_OBJECT

public:
    RingGlyph(double size, bool reduceMotion, QWidget *parent = nullptr);
    // The points of the ring's path at time t in a w × h box (126 points).
    static QList<QPointF> path(double w, double h, double t);
    // The time, in milliseconds, in which no point of a ring of this size moves by more than an
    // eighth of a pixel: how often a redraw shows anything new.
    static int frameInterval(double size);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The moving wave above every empty-state message.
class EmptyWave : public AnimatedDecoration {
    Q_OBJECT

public:
    EmptyWave(bool dark, bool reduceMotion, QWidget *parent = nullptr);
    static QList<QPointF> path(double w, double h, double t);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dark;
};

// Shimmering blank bars standing for the leaderboard places below the visible top. The tail
// keeps the one clock that redraws all its bars together.
class MaskedBoardTail : public AnimatedDecoration {
    Q_OBJECT

public:
    static constexpr int barWidths[7] = {104, 78, 122, 88, 68, 112, 94};

    MaskedBoardTail(int count, bool leadingDivider, QColor hair, QColor tint, bool reduceMotion,
                    QWidget *parent = nullptr);
    static double fade(int index, int count);

private:
    class Bar;
};

// A one-line field with an "Add" button; hands over its trimmed text and empties itself.
class InlineAddField : public QWidget {
    Q_OBJECT

public:
    InlineAddField(const QString &placeholder, QColor fill, QColor ink, QColor accent,
                   std::function<void(const QString &)> onAdd, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    QPushButton *addButton() const { return m_add; }
    void commit();

private:
    QLineEdit *m_field;
    QPushButton *m_add;
    std::function<void(const QString &)> m_onAdd;
};

// Trigger and expansion fields with an "Add" button.
class SnippetAddRow : public QWidget {
    Q_OBJECT

public:
    SnippetAddRow(QColor fill, QColor ink, QColor ink2, QColor accent,
                  std::function<void(const QString &, const QString &)> onAdd, QWidget *parent = nullptr);
    QLineEdit *triggerField() const { return m_trigger; }
    QLineEdit *expansionField() const { return m_expansion; }
    QPushButton *addButton() const { return m_add; }
    void commit();

private:
    QLineEdit *m_trigger;
    QLineEdit *m_expansion;
    QPushButton *m_add;
    std::function<void(const QString &, const QString &)> m_onAdd;
};

// One dictation of the history: time, application, text, words and a copy button.
class HistoryRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxShownCharacters = 512;

    HistoryRow(const HistoryEntry &entry, bool isCopied, std::function<void()> onCopy, const Look &look,
               bool reduceMotion = false, QWidget *parent = nullptr);
    void setCopied(bool copied);
    bool isCopied() const { return m_copied; }
    QToolButton *copyButton() const { return m_copy; }
    QUuid entryId() const { return m_id; }

private:
    QUuid m_id;
    bool m_copied = false;
    bool m_animateChanges = false;
    bool m_built = false;
    QString m_excerpt; // the start of the text, which the Copy button's name carries
    QToolButton *m_copy;
};


// The centred empty state of the list panes: wave, title, message and an optional button.
QWidget *emptyStateCard(const Look &look, bool reduceMotion, const QString &title, const QString &message,
                        const QString &actionTitle = {}, std::function<void()> action = {}, QWidget *parent = nullptr);

// A flat push button drawn as white text on a rounded accent fill.
QPushButton *accentButton(const QString &title, QColor accent, double px, QWidget *parent = nullptr);
