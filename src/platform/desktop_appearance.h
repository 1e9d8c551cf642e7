#pragma once

#include <QObject>

// The desktop's appearance preferences: dark or light colour scheme, and whether the user asked
// for reduced motion. Views read these when they draw; `changed` tells them to redraw.
class DesktopAppearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)

public:
    using QObject::QObject;
    virtual bool isDark() const = 0;
    virtual bool reduceMotion() const = 0;

signals:
    void changed();
};
