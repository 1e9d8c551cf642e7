#pragma once

#include <QProxyStyle>

// The toolkit's Fusion style with control boundaries people can see. Fusion outlines check boxes,
// radio buttons, fields, drop-down menus and buttons a shade off the window colour (about 2:1 on
// a light ground, 1.1:1 on a dark one); here they are drawn in the boundary colour of the widget's
// palette, at 3:1 or more against its ground in either scheme.
class AppStyle : public QProxyStyle {
    Q_OBJECT

public:
    AppStyle();

    // Between the ink and the ground of `palette`, far enough from the ground to read at 3:1.
    static QColor boundary(const QPalette &palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};
