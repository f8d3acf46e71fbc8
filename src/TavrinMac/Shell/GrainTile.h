// GrainTile.h - one square of grey film grain, repeated over a surface, and the pair a surface layers.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace TavrinMac {

struct GrainTile {
    // Pixels per side.
    int pixels = 0;
    // Device-independent pixels per side at the scale it was made for.
    double pointSize = 0;
    // pixels x pixels grey values, row by row.
    std::vector<std::uint8_t> grey;

    friend bool operator==(const GrainTile&, const GrainTile&) = default;
};

// The coarse and the fine tile of one backing scale; a member is absent when its generation failed.
struct TilePair {
    std::optional<GrainTile> coarse;
    std::optional<GrainTile> fine;

    friend bool operator==(const TilePair&, const TilePair&) = default;
};

} // namespace TavrinMac
