#pragma once

class DesktopAppearance;

namespace AppScheme {

// Sets the application's palette (and a style that draws with it) now, and again whenever
// `appearance` changes, while it lives. Without an appearance the scheme is light.
void follow(DesktopAppearance *appearance);

} // namespace AppScheme
