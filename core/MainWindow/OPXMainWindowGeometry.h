#pragma once
// The main window's size on a screen whose free area (the screen less its
// panels) is `available`: the smallest its contents get and the size they
// open at, so that the whole window, its title bar included, lies in that
// area and every button of its pages can be reached. Pure functions.
//
// The window manager's frame is known only once the window is shown and
// framed, and never offscreen; the window keeps room for a title bar of
// kFrameAllowance's height instead (the common desktops draw lower ones, and
// side or bottom borders, where drawn, thin enough to cover no button).

#include <QMargins>
#include <QSize>

namespace OPXMainWindowGeometry {

// The smallest screen the window is made for.
constexpr QSize kSmallestScreen{960, 600};
// The frame assumed around the window's contents.
constexpr QMargins kFrameAllowance{0, 40, 0, 0};
// The smallest the window's contents get where the screen has room: the
// smallest screen less the frame (960 × 560).
constexpr QSize kMinimumSize = kSmallestScreen.shrunkBy(kFrameAllowance);

// The contents' smallest size on that screen (an empty size: not known).
QSize minimumSize(const QSize &available);
// The size the contents open at: room for every cleaner's row of a Quick
// Cleanup scan, within most of the screen, never below minimumSize, and
// with the frame inside the free area.
QSize initialSize(const QSize &available);

} // namespace OPXMainWindowGeometry
