// RenderedContrast.h - contrast as a person sees it in a picture of a widget: WCAG's ratio of two
// colours, and of the pixels of an area with what lies behind them.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace Tavrin::Testing {

// WCAG's contrast ratio of two colours, from 1 to 21.
inline double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        const auto channel
            = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double first = luminance(a), second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The commonest colour of an area of a picture.
inline QColor commonestColour(const QImage& image, QRect area)
{
    area = area.intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    if (counts.empty())
        return {};
    return QColor(
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
}

// The strongest contrast of a pixel of the area with `background`.
inline double strongestContrast(const QImage& image, QRect area, const QColor& background)
{
    area = area.intersected(image.rect());
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), background));
    return best;
}

// The contrast of text with what lies behind it in an area of a picture: the background is the area's
// commonest colour, the text the pixel that stands out from it the most.
inline std::pair<QColor, double> backgroundAndContrast(const QImage& image, QRect area)
{
    const QColor background = commonestColour(image, area);
    if (!background.isValid())
        return { QColor(), 1 };
    return { background, strongestContrast(image, area, background) };
}

} // namespace Tavrin::Testing
