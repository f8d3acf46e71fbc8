// TokenStyle.h - the design tokens as the widgets here paint them, until the shell's shared Qt token
// widgets take over: the light colour of a token, and a font token as a QFont.
#pragma once

#include "TavrinMac/Shell/DynamicColor.h"
#include "TavrinMac/Shell/FontToken.h"

#include <QColor>
#include <QFont>

namespace TavrinMac::TokenStyle {

inline QColor color(const DynamicColor& token, double opacity = 1)
{
    QColor result(token.light.red, token.light.green, token.light.blue);
    result.setAlphaF(opacity);
    return result;
}

inline QFont font(const FontToken& token)
{
    QFont result;
    if (token.design == FontToken::Design::monospaced)
        result.setFamily(QStringLiteral("monospace"));
    result.setStyleHint(
        token.design == FontToken::Design::monospaced ? QFont::Monospace : QFont::SansSerif, QFont::PreferDefault);
    result.setPixelSize(int(token.pointSize + 0.5));
    if (token.weight) {
        switch (*token.weight) {
        case FontToken::Weight::light:
            result.setWeight(QFont::Light);
            break;
        case FontToken::Weight::regular:
            result.setWeight(QFont::Normal);
            break;
        case FontToken::Weight::medium:
            result.setWeight(QFont::Medium);
            break;
        }
    }
    return result;
}

} // namespace TavrinMac::TokenStyle
