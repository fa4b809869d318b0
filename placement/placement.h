// Where the program's top-level windows go: centred, counting the frame that the window manager draws.
//
// The frame of a window is known for certain only once the window manager has drawn it. Before a window is
// first shown the program asks the window manager what frame it will get (_NET_REQUEST_FRAME_EXTENTS), so
// that the window is mapped at its final size and place; should the frame then differ, the window is put
// right once, as soon as the real frame is known. Without a window manager a window has no frame.
//
// The answer comes as an event: while the program waits for it (a few milliseconds, a quarter of a second at
// most), the event loop goes on with everything but the user's input, which is held back until the window
// is placed.
#pragma once

#include <QMargins>
#include <QRect>
#include <QWidget>
#include <optional>

namespace marlowen {

// The frame (left, top, right, bottom) around the top-level window: on X11 what the window manager announces
// for it (nothing without a window manager, or when it does not answer), elsewhere what the platform gives
// the window.
QMargins frameExtents(QWidget* window);

// Places a top-level window that is about to be shown so that its outer rectangle, frame included, is
// centred in `area` (integer division; negative where the area is the smaller). With `outer`, the window also
// gets a fixed client size that makes the outer size `outer`; without it, the window keeps its size.
void placeCentred(QWidget* window, const QRect& area, std::optional<QSize> outer = std::nullopt);

}  // namespace marlowen
