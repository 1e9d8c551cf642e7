#pragma once

#include "core/ui/color_values.h"
#include "core/ui/elided_label.h"
#include "core/ui/hairline.h"
#include "core/ui/look.h"
#include "core/ui/ui_font.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

class QLayout;

namespace DashboardUi {

// A label that shows its text verbatim (never as rich text), in a colour.
QLabel *text(const QString &content, double px, QFont::Weight weight, const QColor &color, QWidget *parent = nullptr);
void setTextColor(QWidget *widget, const QColor &color);

// Deletes every item and widget of a layout (nested layouts included).
void clearLayout(QLayout *layout);

} // namespace DashboardUi

// A rounded rectangle behind its children: a fill and an optional 1 px border drawn inside it.
class RoundedBox : public QWidget {
    Q_OBJECT

public:
    RoundedBox(QColor fill, QColor border, double radius, QWidget *parent = nullptr);
    void setColors(QColor fill, QColor border);
    void setDashedBorder(bool dashed)
    {
        m_dashed = dashed;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_border;
    double m_radius;
    bool m_dashed = false;
};

// The look of every dashboard card.
RoundedBox *makeCard(const Look &look, QWidget *parent = nullptr);

// A filled circle of a fixed diameter.
class Dot : public QWidget {
    Q_OBJECT

public:
    Dot(double diameter, QColor color, QWidget *parent = nullptr);
    void setColor(QColor color)
    {
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

namespace DashboardUi {
// The title (22 px bold) and optional subtitle (12.5 px) that open a pane, 4 px apart.
QWidget *pageHeader(const Look &look, const QString &title, const QString &subtitle = {}, QWidget *parent = nullptr);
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
