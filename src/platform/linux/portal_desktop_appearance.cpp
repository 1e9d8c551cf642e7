/*
 * Keeps two facts about the desktop, dark colours and reduced motion, up to date from the settings
 * portal. The constructor guesses from the palette, subscribes to changes and then reads both
 * settings once. Read values and later changes pass through unwrap() and apply(), but only a later
 * change can emit changed().
 */
#include "portal_desktop_appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");

// Portal values arrive wrapped in one or two layers of variants depending on the portal version.
QVariant unwrap(QVariant value)
{
    // Peels off one layer per round: a variant holding a variant holding 1 gives 1. The exact type
    // check ends the loop at the first plain value.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

PortalDesktopAppearance::PortalDesktopAppearance(QObject *parent)
    : DesktopAppearance(parent)
{
    // Set before readAll(), because apply() falls back on it when the portal has no preference.
    // Subscribing before reading leaves no gap in which a change could be missed.
    m_defaultDark = paletteLooksDark();
    m_dark = m_defaultDark;
    if (!QDBusConnection::sessionBus().connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                                               SLOT(onSettingChangedMessage(QDBusMessage))))
        qWarning("desktop appearance: cannot follow the portal's setting changes");
    readAll();
}

void PortalDesktopAppearance::readAll()
{
    const std::pair<QString, QString> keys[]
        = {{kAppearance, QStringLiteral("color-scheme")}, {kGnomeInterface, QStringLiteral("enable-animations")}};
    for (const auto &[group, key] : keys) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
        // Each of the two reads can block for 500 ms, so about one second at worst. A failed read
        // leaves the earlier value in place.
        call << group << key;
        // A short time-out: a missing portal must not hold up start-up.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 500);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(group, key, unwrap(reply.arguments().constFirst()));
    }
}

void PortalDesktopAppearance::onSettingChangedMessage(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 3)
        return;
    onSettingChanged(arguments[0].toString(), arguments[1].toString(), arguments[2].value<QDBusVariant>());
}

void PortalDesktopAppearance::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // Compared afterwards so that only a real change is announced: going from 0 to 1 on a dark
    // palette leaves m_dark true and emits nothing.
    const bool dark = m_dark;
    const bool reduce = m_reduceMotion;
    apply(group, key, unwrap(value.variant()));
    if (dark != m_dark || reduce != m_reduceMotion)
        emit changed();
}

void PortalDesktopAppearance::apply(const QString &group, const QString &key, const QVariant &value)
{
    if (group == kAppearance && key == QLatin1String("color-scheme")) {
        // 0 no preference, 1 prefer dark, 2 prefer light.
        const uint scheme = value.toUInt();
        m_dark = scheme == 1 || (scheme == 0 && m_defaultDark);
    } else if (group == kGnomeInterface && key == QLatin1String("enable-animations")) {
        m_reduceMotion = !value.toBool();
    }
}

bool PortalDesktopAppearance::paletteLooksDark() const
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    // Lightness runs from 0 to 255, so 128 is the middle: a window colour of 32 counts as dark,
    // white at 255 as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}
