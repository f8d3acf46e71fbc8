// SymbolIcon.h - the application's symbols ("waveform", "clock", "mic.fill", ...) as icons drawn at any
// size, named after the symbol so a tray host that asks for the icon's name hears the symbol's name.
//
// Main thread (it paints with QPainter).
#pragma once

#include <QColor>
#include <QIcon>

#include <string_view>

namespace TavrinMac {

class SymbolIcon {
public:
    // An icon whose name() is `symbolName`, painted in `color`. An unknown name paints a plain circle.
    static QIcon make(std::string_view symbolName, QColor color);
};

} // namespace TavrinMac
