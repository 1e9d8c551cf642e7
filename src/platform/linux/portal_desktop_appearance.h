#pragma once

#include "platform/desktop_appearance.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

// Reads the colour scheme ("org.freedesktop.appearance" "color-scheme") and the animation switch
// ("org.gnome.desktop.interface" "enable-animations") from the XDG desktop portal and follows
// their changes. Without a portal it falls back to the lightness of the application palette and
// motion on.
class PortalDesktopAppearance : public DesktopAppearance {
    Q_OBJECT

public:
    explicit PortalDesktopAppearance(QObject *parent = nullptr);

    bool isDark() const override { return m_dark; }
    bool reduceMotion() const override { return m_reduceMotion; }

private slots:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
    void onSettingChangedMessage(const QDBusMessage &message);

private:
    void readAll();
    void apply(const QString &group, const QString &key, const QVariant &value);
    bool paletteLooksDark() const;

    // The toolkit's own palette before any scheme of ours was applied: what "no preference" means
    // here. Read later, it would be the dark palette we set ourselves.
    bool m_defaultDark = false;
    bool m_dark = false;
    bool m_reduceMotion = false;
};
