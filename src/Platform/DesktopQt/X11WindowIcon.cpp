// X11WindowIcon.cpp - parses _NET_WM_ICON: width, height and ARGB pixels, repeated, each checked against
// the property's length.
#include "Platform/DesktopQt/X11WindowIcon.h"

#include <QGuiApplication>

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Platform::DesktopQt {

namespace {

    // Larger icons are not worth their transfer for a 24-pixel place.
    constexpr unsigned long maximumSide = 512;
    // Longs fetched at most: one 512 x 512 icon plus a few small ones.
    constexpr long maximumLongs = 2 + 512 * 512 + 4 * (2 + 64 * 64);

    // Errors for a window that vanished meanwhile are expected; they must not end the program.
    int ignoreErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

QImage X11WindowIcon::read(std::uint64_t window, int side)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display || window == 0)
        return {};
    XSync(display, False);
    auto* previous = XSetErrorHandler(ignoreErrors);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status
        = XGetWindowProperty(display, static_cast<::Window>(window), XInternAtom(display, "_NET_WM_ICON", False), 0,
            maximumLongs, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (status != Success || !data || format != 32) {
        if (data)
            XFree(data);
        return {};
    }
    // Format 32 arrives as longs, whatever their size.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    unsigned long bestAt = 0, bestWidth = 0, bestHeight = 0;
    for (unsigned long at = 0; at + 2 <= count;) {
        const unsigned long width = values[at] & 0xFFFFFFFFul;
        const unsigned long height = values[at + 1] & 0xFFFFFFFFul;
        if (width == 0 || height == 0 || width > maximumSide || height > maximumSide || width * height > count - at - 2)
            break;
        const auto wanted = static_cast<unsigned long>(std::max(side, 1));
        const bool better
            = bestWidth == 0 || (bestWidth < wanted && width > bestWidth) || (width >= wanted && width < bestWidth);
        if (better) {
            bestAt = at;
            bestWidth = width;
            bestHeight = height;
        }
        at += 2 + width * height;
    }
    QImage image;
    if (bestWidth > 0) {
        image = QImage(int(bestWidth), int(bestHeight), QImage::Format_ARGB32);
        const unsigned long* pixels = values + bestAt + 2;
        for (unsigned long y = 0; y < bestHeight; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
            for (unsigned long x = 0; x < bestWidth; ++x)
                line[x] = static_cast<QRgb>(pixels[y * bestWidth + x] & 0xFFFFFFFFul);
        }
    }
    XFree(data);
    return image;
}

} // namespace Platform::DesktopQt
