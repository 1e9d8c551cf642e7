#pragma once

#include <QList>
#include <QtGlobal>

#include <functional>

// The throw of the confetti burst: 110 paper pieces, made once per process from the system's
// random source, so every burst of one run plays the same throw.
namespace Confetti {

struct Piece {
    double x0 = 0; // fraction of the width
    double vx = 0; // points per second, positive to the right
    double vy = 0; // points per second, negative is upwards
    double spin = 0; // radians per second
    double size = 0; // width; the height is 0.7 of it
    double hue = 0; // 0 to 1
    double delay = 0; // seconds after the start
};

// Where one piece is drawn in one frame.
struct Placement {
    int index = 0; // in pieces()
    double x = 0;
    double y = 0;
    double angle = 0; // radians
    double heightScale = 1; // the flutter: |cos(0.7·spin·τ)|·0.8 + 0.2
    double width = 0;
    double height = 0;
    double hue = 0;
    double opacity = 1;
};

inline constexpr int pieceCount = 110;
inline constexpr double duration = 2.6; // seconds the burst is shown

const QList<Piece> &pieces();
// Makes a throw from `random` (a source of uniform numbers in [0, 1]); pieces() uses the system's.
QList<Piece> makePieces(const std::function<double()> &random);

// 1 until 2.0 s, then linearly to 0 at 2.6 s.
double opacity(double seconds);
// The pieces drawn at `seconds` after the start in an area w × h, in painting order.
QList<Placement> frame(const QList<Piece> &pieces, double seconds, double width, double height);

} // namespace Confetti
