#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

class QLayout;

// The dashboard's colours for one appearance, picked afresh whenever a view is built.
struct DashboardLook {
    bool dark = false;
    QColor ink;
    QColor secondaryInk;
    QColor tertiaryInk;
    QColor accent;       // accentDark / accentLight by appearance
    QColor hairline;     // white 9 % / black 8 %
    QColor quietFill;    // white 6 % / black 5 %
    QColor cardFill;
    QColor sidebarBackground;
    QColor contentBackground;

    static DashboardLook of(bool dark);
};

namespace DashboardUi {

// The system font at a size given in logical pixels (the layout's unit), with a weight.
QFont uiFont(double px, QFont::Weight weight = QFont::Normal, bool monospaced = false, double kerning = 0);

// A label that shows its text verbatim (never as rich text), in a colour.
QLabel *text(const QString &content, double px, QFont::Weight weight, const QColor &color, QWidget *parent = nullptr);
void setTextColor(QWidget *widget, const QColor &color);

// Deletes every item and widget of a layout (nested layouts included).
void clearLayout(QLayout *layout);

QColor withAlpha(QColor color, double alpha);

} // namespace DashboardUi

// A rounded rectangle behind its children: a fill and an optional 1 px border drawn inside it.
class RoundedBox : public QWidget {
    Q_OBJECT

public:
    RoundedBox(QColor fill, QColor border, double radius, QWidget *parent = nullptr);
    void setColors(QColor fill, QColor border);
    void setDashedBorder(bool dashed) { m_dashed = dashed; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_border;
    double m_radius;
    bool m_dashed = false;
};

// The look of every dashboard card.
RoundedBox *makeCard(const DashboardLook &look, QWidget *parent = nullptr);

// A 1 px rule across the available width.
class Hairline : public QWidget {
    Q_OBJECT

public:
    explicit Hairline(QColor color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// A filled circle of a fixed diameter.
class Dot : public QWidget {
    Q_OBJECT

public:
    Dot(double diameter, QColor color, QWidget *parent = nullptr);
    void setColor(QColor color) { m_color = color; update(); }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

namespace DashboardUi {
// The title (22 px bold) and optional subtitle (12.5 px) that open a pane, 4 px apart.
QWidget *pageHeader(const DashboardLook &look, const QString &title, const QString &subtitle = {},
                    QWidget *parent = nullptr);
} // namespace DashboardUi

// A view that rebuilds its content from the published state, at most once per event-loop turn
// however many changes arrive together (a dictation changes four history values at once).
class RebuildingView : public QWidget {
    Q_OBJECT

public:
    explicit RebuildingView(QWidget *parent = nullptr);
    // Rebuilds now (the first build, and tests).
    void rebuildNow();

public slots:
    void scheduleRebuild();

protected:
    virtual void rebuild() = 0;

private:
    bool m_scheduled = false;
};

// One line of plain text cut at the end with an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    ElidedLabel(QString text, QFont font, QColor color, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};
