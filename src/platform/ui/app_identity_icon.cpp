/*
 * Turns an application's display name into an icon and paints it on a rounded white tile, either
 * plain or inside a progress ring, with the name beside it. Both kinds of tile go through one
 * static painter, which asks for the icon on every repaint. A map shared by the whole process
 * answers repeats, so only the first request for a name searches desktop entries, the icon theme
 * and brand images. That map and its counter have no lock, so lookups belong on the GUI thread,
 * where the painting happens.
 */
#include "platform/ui/app_identity_icon.h"

#include "platform/known_apps.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

// A stored nullopt is a remembered miss; an absent key means the name has not been looked up yet.
QHash<QString, std::optional<QIcon>> &iconCache()
{
    static QHash<QString, std::optional<QIcon>> cache;
    return cache;
}

int g_resolvedLookups = 0;

std::optional<QIcon> iconFromName(const QString &iconName)
{
    // Desktop entries give either a theme name or an absolute path.
    QIcon icon = iconName.startsWith(QLatin1Char('/')) ? QIcon(iconName) : QIcon::fromTheme(iconName);
    // A QIcon made from a path can be non-null although the file is missing or unreadable, so a
    // trial pixmap decides whether there is anything to draw.
    if (icon.isNull() || icon.pixmap(32).isNull())
        return std::nullopt;
    return icon;
}

std::optional<QIcon> brandImage(const QString &brand)
{
    // The SVG wins when both exist. A file that is there but yields no pixmap does not end the
    // search: the next extension is still tried.
    for (const char *extension : {".svg", ".png"}) {
        const QString path = AppIdentity::brandImageFolder() + QLatin1Char('/') + brand + QLatin1String(extension);
        if (!QFile::exists(path))
            continue;
        QIcon icon(path);
        if (!icon.pixmap(32).isNull())
            return icon;
    }
    return std::nullopt;
}

// Each source that gives no drawable icon falls through to the next, so a known application whose
// entry names a missing icon can still end up with its brand image. Names without a descriptor
// have no brand image to fall back on.
std::optional<QIcon> resolve(const QString &name)
{
    const auto descriptor = AppIdentity::descriptor(name);
    if (descriptor) {
        if (auto iconName = AppIdentity::installedIconName(descriptor->desktopIds))
            if (auto icon = iconFromName(*iconName))
                return icon;
    }
    if (auto iconName = AppIdentity::iconNameForApplicationNamed(name))
        if (auto icon = iconFromName(*iconName))
            return icon;
    if (descriptor && descriptor->brandResource)
        return brandImage(*descriptor->brandResource);
    return std::nullopt;
}

} // namespace

std::optional<QIcon> AppIdentity::icon(const QString &displayName)
{
    auto &cache = iconCache();
    const auto cached = cache.constFind(displayName);
    // Compares with the end rather than testing the optional, so that a remembered miss returns
    // here too instead of searching again on every repaint.
    if (cached != cache.constEnd())
        return *cached;
    ++g_resolvedLookups;
    const std::optional<QIcon> found = resolve(displayName);
    cache.insert(displayName, found);
    return found;
}

int AppIdentity::resolvedLookups()
{
    return g_resolvedLookups;
}

QString AppIdentity::brandImageFolder()
{
    // Relative to the executable, so the install prefix can vary: a program in /usr/bin looks in
    // /usr/share/vantelo/brands.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/vantelo/brands");
}

AppIdentityIcon::AppIdentityIcon(QString name, int size, QWidget *parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_size(size)
{
    setFixedSize(size, size);
    setAccessibleName(QString()); // decorative: the name is read from the label beside it
}

void AppIdentityIcon::paintTile(QPainter &painter, const QString &name, int size, const QPalette &palette)
{
    // The caller's clip, pen and brush come back with the restore at the end; an early return in
    // between would leave them changed.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = cornerRadius(size);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(tile);
    painter.fillPath(tile, Qt::white);
    if (const auto icon = AppIdentity::icon(name)) {
        // For size 32 the padding is 2.56, leaving a 26.88 square; toAlignedRect widens it to
        // whole pixels, from 2 to 30.
        const double pad = iconPadding(size);
        const QRectF target(pad, pad, size - 2 * pad, size - 2 * pad);
        icon->paint(&painter, target.toAlignedRect(), Qt::AlignCenter);
    } else {
        const double pad = fallbackPadding(size);
        const QRectF target(pad, pad, size - 2 * pad, size - 2 * pad);
        QIcon fallback = QIcon::fromTheme(QStringLiteral("application-x-executable"));
        if (!fallback.isNull()) {
            fallback.paint(&painter, target.toAlignedRect(), Qt::AlignCenter, QIcon::Disabled);
        } else {
            // No icon theme: a plain rounded square in the secondary tone.
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.color(QPalette::PlaceholderText));
            painter.drawRoundedRect(target, target.width() * 0.22, target.width() * 0.22);
        }
    }
    painter.restore();
}

void AppIdentityIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintTile(painter, m_name, m_size, palette());
}

class AppIdentityLabel::Ring : public QWidget {
public:
    Ring(QString name, int size, double fraction, QColor ringColor, QColor trackColor, QWidget *parent)
        : QWidget(parent)
        , m_name(std::move(name))
        , m_size(size)
        , m_fraction(fraction)
        , m_ring(ringColor)
        , m_track(trackColor)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half the 2-pixel pen, which keeps the whole stroke inside the widget.
        const QRectF circle(1, 1, m_size - 2, m_size - 2);
        painter.setPen(QPen(m_track, 2, Qt::SolidLine, Qt::FlatCap));
        painter.drawEllipse(circle);
        // Arc angles are in sixteenths of a degree: a fraction of 0.25 spans 1440 units, and 0 is
        // raised to 0.03, about 11 degrees, so a beginning is still visible.
        painter.setPen(QPen(m_ring, 2, Qt::SolidLine, Qt::RoundCap));
        // Starts at twelve o'clock and runs clockwise.
        painter.drawArc(circle, 90 * 16, -int(ringArcFraction(m_fraction) * 360 * 16));
        const int inner = m_size - 6;
        QPainterPath round;
        round.addEllipse(QRectF(3, 3, inner, inner));
        painter.setClipPath(round);
        painter.translate(3, 3);
        AppIdentityIcon::paintTile(painter, m_name, inner, palette());
    }

private:
    QString m_name;
    int m_size;
    double m_fraction;
    QColor m_ring;
    QColor m_track;
};

AppIdentityLabel::AppIdentityLabel(QString name, int iconSize, int spacing, std::optional<double> ringFraction,
                                   QColor ringColor, QColor trackColor, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Tests whether a fraction was given, not its value: 0.0 still gets a ring.
    if (ringFraction)
        layout->addWidget(new Ring(name, iconSize, *ringFraction, ringColor, trackColor, this), 0, Qt::AlignVCenter);
    else
        layout->addWidget(new AppIdentityIcon(name, iconSize, this), 0, Qt::AlignVCenter);
    auto *label = new QLabel(this);
    // Keeps a name containing markup characters literal; the default format would guess and might
    // render it as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(name);
    label->setWordWrap(false);
    layout->addWidget(label, 1, Qt::AlignVCenter);
}
