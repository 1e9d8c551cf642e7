#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

class QSystemTrayIcon;

// The outline of the callout: a rounded body with a 16-point-wide arrow in the top 7 points of
// `rect`, its tip at `arrowX` (kept clear of the rounded corners). `inset` draws it inside the frame.
QPainterPath calloutShape(const QRectF &rect, double arrowX, double inset);

// Where the tray icon is on screen, or none when it cannot be seen (no tray, a tray that does not
// tell positions, or an icon that is not in a panel strip).
std::optional<QRect> statusItemAnchorFrame(const QSystemTrayIcon *tray);

// A small speech bubble "Here — this little waveform." pointing at the tray icon. Clicks pass
// through it; at most one is shown at a time.
class CalloutBubble : public QWidget {
    Q_OBJECT

public:
    explicit CalloutBubble(double arrowX, bool pointsDown = false, QWidget *parent = nullptr);

    double arrowX() const { return m_arrowX; }
    QSize sizeHint() const override;

    // Dismisses a bubble that is showing, then shows a new one at the icon; false when the icon
    // cannot be located (nothing is shown then).
    static bool present(const QSystemTrayIcon *tray);
    static bool presentAt(const QRect &anchor);
    static void dismiss();
    static CalloutBubble *shown();

    static QString text();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_arrowX;
    bool m_pointsDown;
};
