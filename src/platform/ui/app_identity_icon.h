#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <optional>

namespace AppIdentity {
// The icon of an application known by its display name, or none. Resolved once per name and run
// (misses are remembered too): the installed desktop entry of a known application, then any
// installed entry of that name, then a brand image shipped with Vantelo.
std::optional<QIcon> icon(const QString &displayName);
// Lookups made so far that went past the cache, for tests.
int resolvedLookups();
// Where shipped brand images are looked for ("<dir>/<brand>.svg" or ".png").
QString brandImageFolder();
} // namespace AppIdentity

// A rounded white tile with the application's icon, or a neutral application symbol.
class AppIdentityIcon : public QWidget {
    Q_OBJECT

public:
    AppIdentityIcon(QString name, int size, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {m_size, m_size}; }
    static double cornerRadius(int size) { return std::max(0.22 * size, 4.0); }
    static double iconPadding(int size) { return std::max(0.08 * size, 1.0); }
    static double fallbackPadding(int size) { return 0.22 * size; }

    // Paints the tile into a square of side `size` at the painter's origin.
    static void paintTile(QPainter &painter, const QString &name, int size, const QPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_size;
};

// Tile and name side by side, the tile optionally inside a progress ring.
class AppIdentityLabel : public QWidget {
    Q_OBJECT

public:
    AppIdentityLabel(QString name, int iconSize, int spacing, std::optional<double> ringFraction, QColor ringColor,
                     QColor trackColor, QWidget *parent = nullptr);

    static double ringArcFraction(double fraction) { return std::max(0.03, fraction); }

private:
    class Ring;
};
