#pragma once

#include <QByteArray>

// The Wayland clipboard as another client sees it, through wl-clipboard's tools.
namespace WaylandClipboard {

// Read by another client while this process keeps answering, as a clipboard manager does.
QByteArray text();
// wl-copy stays behind as the owner until somebody else takes the clipboard.
bool setText(const QByteArray &text);

} // namespace WaylandClipboard
