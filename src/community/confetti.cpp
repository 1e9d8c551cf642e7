/*
 * Computes a confetti burst as plain numbers, without drawing anything. makePieces() fixes the
 * random start values, pieces() keeps one such set for the whole process, and frame() derives each
 * position from the elapsed time alone, so frames may be asked for in any order or skipped.
 */
#include "community/confetti.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace Confetti {

namespace {

double between(const std::function<double()> &random, double low, double high)
{
    return low + random() * (high - low);
}

} // namespace

QList<Piece> makePieces(const std::function<double()> &random)
{
    QList<Piece> made;
    made.reserve(pieceCount);
    for (int i = 0; i < pieceCount; ++i) {
        // Even pieces start at the left edge and fly right, odd ones mirror them. The order of the
        // random calls matters: a fixed number sequence gives the same throw only while it stays.
        const bool left = i % 2 == 0;
        Piece piece;
        piece.x0 = left ? between(random, 0.0, 0.12) : between(random, 0.88, 1.0);
        piece.vx = left ? between(random, 180, 520) : -between(random, 180, 520);
        piece.vy = -between(random, 520, 900);
        piece.spin = between(random, -9, 9);
        piece.size = between(random, 5, 9);
        piece.hue = between(random, 0, 1);
        piece.delay = between(random, 0, 0.25);
        made.append(piece);
    }
    return made;
}

const QList<Piece> &pieces()
{
    static const QList<Piece> made = makePieces([] {
        // 53 random bits over [0, 1], both ends reachable.
        return double(QRandomGenerator::system()->generate64() >> 11) / double((quint64(1) << 53) - 1);
    });
    return made;
}

double opacity(double seconds)
{
    // At 2.3 s this gives 0.3 / 0.6 = 0.5.
    return std::clamp((duration - seconds) / 0.6, 0.0, 1.0);
}

QList<Placement> frame(const QList<Piece> &pieces, double seconds, double width, double height)
{
    QList<Placement> drawn;
    const double alpha = opacity(seconds);
    for (int i = 0; i < pieces.size(); ++i) {
        const Piece &piece = pieces[i];
        const double tau = seconds - piece.delay;
        if (!(tau > 0))
            continue;
        // With vy = -700 a piece peaks 175 points above its start after 0.5 s and is back at that
        // height after 1 s. Pieces above the top edge are kept, as they fall back into view.
        const double y = 700.0 * tau * tau + piece.vy * tau + 0.62 * height;
        if (!(y < height + 20))
            continue;
        const double x = piece.x0 * width + piece.vx * tau;
        // The margin of 20 exceeds the diagonal of the largest piece made, about 11, so none
        // vanishes while partly visible.
        if (!(x > -20 && x < width + 20))
            continue;
        Placement placement;
        placement.index = i;
        placement.x = x;
        placement.y = y;
        placement.angle = piece.spin * tau;
        placement.heightScale = std::abs(std::cos(0.7 * piece.spin * tau)) * 0.8 + 0.2;
        placement.width = piece.size;
        placement.height = 0.7 * piece.size;
        placement.hue = piece.hue;
        placement.opacity = alpha;
        drawn.append(placement);
    }
    return drawn;
}

} // namespace Confetti
