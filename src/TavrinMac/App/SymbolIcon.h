// SymbolIcon.h - a symbol picture of the shell as an icon that carries the symbol's name ("waveform"),
// so a tray host that asks for the icon's name hears the symbol's name, and draws it at any size.
//
// Main thread (it paints with QPainter).
#pragma once

#include <QColor>
#include <QIcon>

#include <string_view>

namespace TavrinMac {

class SymbolIcon {
public:
    // An icon whose name() is `symbolName`, painted in `color`. An unknown name paints nothing.
    static QIcon make(std::string_view symbolName, QColor color);
};

} // namespace TavrinMac
