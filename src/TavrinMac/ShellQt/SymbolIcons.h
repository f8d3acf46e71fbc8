// SymbolIcons.h - the symbols the shell draws by name ("checkmark", "square.and.arrow.down", ...): SVG
// pictures drawn for this application, tinted with a token colour.
//
// Main thread (they render through QPainter); the pictures are compiled into the program.
#pragma once

#include "TavrinMac/Design/DynamicColor.h"
#include "TavrinMac/Design/FontToken.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <string>
#include <string_view>
#include <vector>

class QAbstractButton;
class QLabel;

namespace TavrinMac {

class DesignEnvironment;

struct SymbolIcons {
    // Every symbol name that has a picture.
    static std::vector<std::string> names();
    static bool contains(std::string_view name);

    // The side of a symbol set in `font`: a little larger than the font's pixel size, as symbols sit
    // beside text of that size.
    static int pixelSize(const FontToken& font);
    // The symbol in `tint`, `size` device-independent pixels square, sharp at `devicePixelRatio`. A null
    // pixmap for an unknown name.
    static QPixmap pixmap(std::string_view name, const QColor& tint, int size, qreal devicePixelRatio = 1);
    // The symbol as an icon in `tint` (rendered at any size asked for); null for an unknown name.
    static QIcon icon(std::string_view name, const QColor& tint);

    // The label's picture or the button's icon: the symbol tinted with the token, tinted again after
    // each change of light or dark.
    static void showPixmap(
        QLabel& label, const DesignEnvironment& design, std::string name, const DynamicColor& tint, int size);
    static void showIcon(
        QAbstractButton& button, const DesignEnvironment& design, std::string name, const DynamicColor& tint);
};

} // namespace TavrinMac
