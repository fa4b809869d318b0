// The program's look: the Fusion style with drop-down lists that open below their box, group boxes filled
// white with black captions on every palette, frames drawn on whole device pixels at any scale, and the
// user's font family at the pixel size the window's layout is made for. Cheaper at start-up than style
// sheets, which re-polish every widget they reach.
#pragma once

#include <QFont>

namespace marlowen {

// Pixel size of the interface font that the window's places and sizes are made for.
inline constexpr int kInterfaceFontPixels = 12;

// Makes the program's style and font the application's; call once after the application object exists.
void useProgramLook();

// The font of the page tabs: the installed family that stands for "SimSun", 15 pixels.
QFont tabCaptionFont();

}  // namespace marlowen
