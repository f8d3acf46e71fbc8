// ChipFlow.cpp - row breaking, size and placement passes of the chip flow.
#include "TavrinMac/Shell/ChipFlow.h"

#include <algorithm>
#include <limits>

namespace TavrinMac {

std::vector<ChipFlow::Row> ChipFlow::rows(std::span<const Size> chips, double maxWidth, double spacing)
{
    std::vector<Row> rows;
    Row current;
    for (std::size_t index = 0; index < chips.size(); ++index) {
        const Size chip = chips[index];
        if (!current.indices.empty() && maxWidth < current.width + spacing + chip.width) {
            rows.push_back(std::move(current));
            current = Row { { index }, chip.width, chip.height };
            continue;
        }
        current.width = current.indices.empty() ? chip.width : current.width + spacing + chip.width;
        current.height = std::max(current.height, chip.height);
        current.indices.push_back(index);
    }
    if (!current.indices.empty())
        rows.push_back(std::move(current));
    return rows;
}

Size ChipFlow::sizeThatFits(std::optional<double> proposedWidth, std::span<const Size> chips) const
{
    const double maxWidth = proposedWidth.value_or(std::numeric_limits<double>::infinity());
    const std::vector<Row> broken = rows(chips, maxWidth, spacing);
    if (broken.empty())
        return {};
    double widest = 0;
    double height = 0;
    for (const Row& row : broken) {
        widest = std::max(widest, row.width);
        height += row.height;
    }
    height += spacing * static_cast<double>(broken.size() - 1);
    return { std::min(maxWidth, widest), height };
}

std::vector<Rect> ChipFlow::placeSubviews(const Rect& bounds, std::span<const Size> chips) const
{
    std::vector<Rect> frames(chips.size());
    double y = bounds.minY();
    for (const Row& row : rows(chips, bounds.width, spacing)) {
        double x = bounds.minX();
        for (std::size_t index : row.indices) {
            const Size chip = chips[index];
            frames[index] = { x, y + (row.height - chip.height) * 0.5, chip.width, chip.height };
            x += chip.width + spacing;
        }
        y += row.height + spacing;
    }
    return frames;
}

} // namespace TavrinMac
