/*
 * Renders a widget into a paint device without pixels and collects the text drawn on the way.
 * QWidget::render opens a painter on a RecordingDevice, and the painter sends its state changes
 * and drawing calls to the RecordingEngine that device owns. updateState keeps the latest pen,
 * transform and opacity, and drawTextItem joins them with each item into a Run. The runs gather in
 * the engine and are copied out before the device goes away.
 */
#include "support/ui/painted_text.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTransform>
#include <QWidget>

namespace PaintedText {

namespace {

// Draws nothing; keeps each text item with the pen, opacity and transform in force for it.
class RecordingEngine : public QPaintEngine {
public:
    // With every feature claimed, QPainter passes transform and opacity on through updateState
    // instead of emulating them.
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState &state) override
    {
        // Only the flagged parts have changed, so the others must keep their value from an earlier
        // call.
        const QPaintEngine::DirtyFlags dirty = state.state();
        if (dirty & DirtyPen)
            m_pen = state.pen();
        if (dirty & DirtyTransform)
            m_transform = state.transform();
        if (dirty & DirtyOpacity)
            m_opacity = state.opacity();
    }

    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        QColor color = m_pen.color();
        // Text without a pen is invisible and leaves no run.
        if (m_pen.style() == Qt::NoPen)
            return;
        color.setAlphaF(float(color.alphaF() * m_opacity));
        // The point is the left end of the baseline: at (10, 30) with ascent 12, descent 4 and
        // width 50 the box is (10, 18, 50, 16). Under a rotation mapRect gives the bounding
        // rectangle.
        const QRectF box(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        runs.append({item.text(), item.font(), color, m_transform.mapRect(box)});
    }

    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath &) override {}
    void drawRects(const QRectF *, int) override {}
    void drawRects(const QRect *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawLines(const QLine *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawEllipse(const QRect &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawPoints(const QPoint *, int) override {}

    QList<Run> runs;

private:
    QPen m_pen;
    QTransform m_transform;
    double m_opacity = 1;
};

// A device of the widget's size and resolution, so fonts given in points lay out as on screen.
class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(const QWidget *widget)
        : m_widget(widget)
    {
    }
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QList<Run> runs() const { return m_engine.runs; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_widget->width();
        case PdmHeight:
            return m_widget->height();
        case PdmWidthMM:
            return m_widget->widthMM();
        case PdmHeightMM:
            return m_widget->heightMM();
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return m_widget->logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return m_widget->logicalDpiY();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    const QWidget *m_widget;
    // Mutable because paintEngine() is const yet must hand out an engine that can record.
    mutable RecordingEngine m_engine;
};

} // namespace

QList<Run> of(QWidget *widget)
{
    RecordingDevice device(widget);
    // An empty region means the whole widget; the explicit empty flags replace defaults that
    // include children and window background.
    widget->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    return device.runs();
}

} // namespace PaintedText
