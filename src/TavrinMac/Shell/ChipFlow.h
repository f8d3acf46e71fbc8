// ChipFlow.h - the flow layout of chips: left to right, a new row whenever the next chip would not fit.
//
// Works on the chips' ideal sizes; keeps no cache between passes. Any thread (pure).
#pragma once

#include "TavrinMac/Shell/Rect.h"
#include "TavrinMac/Shell/Size.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace TavrinMac {

struct ChipFlow {
    struct Row {
        // Positions of the chips in the row, in chip order.
        std::vector<std::size_t> indices;
        // The chips' widths plus one spacing between neighbours.
        double width = 0;
        // The tallest chip's height.
        double height = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // The gap between neighbouring chips and between rows.
    double spacing = 0;

    // Breaks the chips into rows no wider than `maxWidth` (a chip that makes the row exactly as wide
    // stays; the first chip of a row always stays, however wide).
    static std::vector<Row> rows(std::span<const Size> chips, double maxWidth, double spacing);

    // The layout's size for a proposed width (none: unlimited): the widest row, at most the proposal, and
    // the rows' heights with spacing between them.
    Size sizeThatFits(std::optional<double> proposedWidth, std::span<const Size> chips) const;
    // Each chip's frame within `bounds`: rows left-aligned from the top, chips centred vertically in
    // their row.
    std::vector<Rect> placeSubviews(const Rect& bounds, std::span<const Size> chips) const;
};

} // namespace TavrinMac
