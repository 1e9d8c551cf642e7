/*
 * Draws the import dialog's icons as vector shapes, in colours taken from the palette at the
 * moment of painting. icon() maps a toolkit type or a file to a Kind, and iconOf() wraps that Kind
 * in a DrawnIconEngine, which holds nothing else; no pixel is drawn until something paints the
 * QIcon or asks it for a pixmap. Both ways end in paintIcon(), so an icon already handed out takes
 * the current scheme when it is drawn again.
 */
#include "meetings/ui/import_file_icons.h"

#include "core/ui/palette.h"

#include <QApplication>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>
#include <QSet>

namespace {

// The outline shared by the plain and the new folder, on paintIcon()'s 16 by 16 grid: the tab runs
// along y = 4 up to x = 6, then slopes down to the body's top edge at 5.5.
QPainterPath folderOutline()
{
    QPainterPath body;
    body.moveTo(1.5, 4);
    body.lineTo(6, 4);
    body.lineTo(7.5, 5.5);
    body.lineTo(14.5, 5.5);
    body.lineTo(14.5, 13.5);
    body.lineTo(1.5, 13.5);
    body.closeSubpath();
    return body;
}

// Draws one icon into `area` in the application's current scheme. Only ever called while
// painting (on the GUI thread), so the list's file scanner, which asks for icons on its own
// thread, never touches a pixmap.
void paintIcon(QPainter &painter, const QRectF &area, ImportFileIcons::Kind kind)
{
    const QPalette palette = QApplication::palette();
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    const QColor ink = dark ? Palette::secondaryInkDark() : Palette::secondaryInkLight();
    const QColor accent = dark ? Palette::accentDark() : Palette::accentLight();
    const QColor paper = palette.color(QPalette::Base);

    // The painter belongs to the caller, so the origin, scale, pen and brush changed below must be
    // undone by restore(); a case has to leave by break, not by return.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(area.width(), area.height());
    // Centres a square in the area and maps a 16-unit grid onto it: in 48 by 32 pixels the side is
    // 32, the origin moves to (8, 0) and one unit is 2 pixels.
    painter.translate(area.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 16.0, side / 16.0);
    // Pen widths are in grid units: at 32 pixels a line of 1 unit is 2 pixels wide, and at 8
    // pixels 16 / 8 = 2 units keep it at 1 pixel.
    const double line = std::max(1.0, 16.0 / side);
    switch (kind) {
    case ImportFileIcons::Kind::folder: {
        const QPainterPath body = folderOutline();
        QColor fill = accent;
        fill.setAlphaF(0.35f);
        painter.fillPath(body, fill);
        painter.strokePath(body, QPen(accent, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    }
    case ImportFileIcons::Kind::audio:
    case ImportFileIcons::Kind::file: {
        QPainterPath page;
        page.moveTo(3.5, 1.5);
        page.lineTo(9.5, 1.5);
        page.lineTo(12.5, 4.5);
        page.lineTo(12.5, 14.5);
        page.lineTo(3.5, 14.5);
        page.closeSubpath();
        painter.fillPath(page, paper);
        painter.strokePath(page, QPen(ink, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (kind == ImportFileIcons::Kind::audio) {
            // A small waveform on the page.
            painter.setPen(QPen(accent, 1.2, Qt::SolidLine, Qt::RoundCap));
            const double heights[] = {2, 5, 3.5, 6, 2.5};
            for (int i = 0; i < 5; ++i) {
                // The five bars stand at x = 5.5 to 10.7, inside the page, each centred on y =
                // 9.5: the tallest, 6, runs from 6.5 to 12.5.
                const double x = 5.5 + i * 1.3;
                painter.drawLine(QPointF(x, 9.5 - heights[i] / 2), QPointF(x, 9.5 + heights[i] / 2));
            }
        }
        break;
    }
    case ImportFileIcons::Kind::back:
    case ImportFileIcons::Kind::forward:
    case ImportFileIcons::Kind::up: {
        // An arrow: shaft and head, pointing left, right or up.
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (kind == ImportFileIcons::Kind::up) {
            // The drawing below points left. A quarter turn takes (x, y) to (16 - y, x), so its
            // tip at (3.5, 8) goes to (8, 3.5), the top; the half turn puts it at (12.5, 8).
            painter.translate(16, 0);
            painter.rotate(90);
        } else if (kind == ImportFileIcons::Kind::forward) {
            painter.translate(16, 16);
            painter.rotate(180);
        }
        painter.drawLine(QPointF(3.5, 8), QPointF(12.5, 8));
        painter.drawPolyline(QPolygonF{QPointF(7.5, 4), QPointF(3.5, 8), QPointF(7.5, 12)});
        break;
    }
    case ImportFileIcons::Kind::newFolder: {
        const QPainterPath body = folderOutline();
        painter.strokePath(body, QPen(ink, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setPen(QPen(accent, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, 7.5), QPointF(8, 11.5));
        painter.drawLine(QPointF(6, 9.5), QPointF(10, 9.5));
        break;
    }
    case ImportFileIcons::Kind::listMode:
    case ImportFileIcons::Kind::detailMode: {
        // Rows of entries; the detailed view with columns beside them.
        painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
        for (const double y : {4.0, 8.0, 12.0}) {
            painter.drawPoint(QPointF(2.5, y));
            painter.drawLine(QPointF(5, y), QPointF(kind == ImportFileIcons::Kind::listMode ? 13.5 : 8.5, y));
            if (kind == ImportFileIcons::Kind::detailMode)
                painter.drawLine(QPointF(10.5, y), QPointF(13.5, y));
        }
        break;
    }
    case ImportFileIcons::Kind::drive: {
        painter.setPen(QPen(ink, line));
        painter.setBrush(paper);
        painter.drawRoundedRect(QRectF(1.5, 5.5, 13, 6), 1.5, 1.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(QPointF(12, 8.5), 0.9, 0.9);
        break;
    }
    }
    painter.restore();
}

class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(ImportFileIcons::Kind kind)
        : m_kind(kind)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        paintIcon(*painter, rect, m_kind);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // A null pixmap cannot be painted on, so an empty size returns one before a painter is
        // opened.
        if (size.isEmpty())
            return {};
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new DrawnIconEngine(m_kind); }

private:
    ImportFileIcons::Kind m_kind;
};

} // namespace

QIcon ImportFileIcons::iconOf(Kind kind)
{
    return QIcon(new DrawnIconEngine(kind));
}

// What the meeting reader decodes: libsndfile's formats and FFmpeg's common audio and video
// containers (a video contributes its first audio track).
const QStringList &ImportFileIcons::audioAndVideoSuffixes()
{
    // Built on the first call, and only once even when two threads make that call together.
    static const QStringList suffixes
        = {QStringLiteral("wav"),  QStringLiteral("caf"),  QStringLiteral("flac"), QStringLiteral("ogg"),
           QStringLiteral("oga"),  QStringLiteral("opus"), QStringLiteral("mp3"),  QStringLiteral("m4a"),
           QStringLiteral("m4b"),  QStringLiteral("aac"),  QStringLiteral("wma"),  QStringLiteral("amr"),
           QStringLiteral("aif"),  QStringLiteral("aiff"), QStringLiteral("aifc"), QStringLiteral("au"),
           QStringLiteral("snd"),  QStringLiteral("w64"),  QStringLiteral("rf64"), QStringLiteral("mka"),
           QStringLiteral("webm"), QStringLiteral("weba"), QStringLiteral("mp4"),  QStringLiteral("m4v"),
           QStringLiteral("mov"),  QStringLiteral("mkv"),  QStringLiteral("avi"),  QStringLiteral("3gp")};
    return suffixes;
}

bool ImportFileIcons::isAudioOrVideo(const QFileInfo &info)
{
    // suffix() is what follows the last dot, so "Talk.final.MP3" gives "mp3" and matches; a name
    // without a dot gives an empty suffix and does not.
    return audioAndVideoSuffixes().contains(info.suffix().toLower());
}

QIcon ImportFileIcons::icon(IconType type) const
{
    switch (type) {
    case Folder:
    case Desktop:
    case Trashcan:
        return iconOf(Kind::folder);
    case Computer:
    case Drive:
    case Network:
        return iconOf(Kind::drive);
    case File:
        break;
    }
    // A bare type carries no file name to judge by, so File is a plain page.
    return iconOf(Kind::file);
}

QIcon ImportFileIcons::icon(const QFileInfo &info) const
{
    // A root is also a directory, so it must be tested first to appear as a drive.
    if (info.isRoot())
        return iconOf(Kind::drive);
    if (info.isDir())
        return iconOf(Kind::folder);
    return iconOf(isAudioOrVideo(info) ? Kind::audio : Kind::file);
}
