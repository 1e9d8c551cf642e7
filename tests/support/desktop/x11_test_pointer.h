#pragma once

#include <QPoint>

// Moves the pointer and clicks through XTest, in screen coordinates (device pixels).
namespace X11TestPointer {
bool moveTo(QPoint position);
// Button 1 is the left, 3 the right button.
bool click(QPoint position, int button = 1);
} // namespace X11TestPointer
