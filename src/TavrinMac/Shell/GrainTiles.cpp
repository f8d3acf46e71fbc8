// GrainTiles.cpp - seeded grey noise tiles and their per-scale cache.
#include "TavrinMac/Shell/GrainTiles.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/WorkQueue.h"
#include "TavrinMac/Shell/AccessibilitySettings.h"
#include "TavrinMac/Shell/ScreenInfo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace TavrinMac {

namespace {

    constexpr std::uint64_t noiseSeed = 0x74617672696E6721ull;

    // A well-mixed 64-bit value for one position of the endless noise field.
    std::uint64_t mix(std::uint64_t value)
    {
        value += 0x9E3779B97F4A7C15ull;
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
        return value ^ (value >> 31);
    }

    // Random colour noise at (x, y) made grey (Rec. 709 luma), with `contrast` around mid-grey.
    std::uint8_t greyAt(std::uint64_t x, std::uint64_t y, double contrast)
    {
        const std::uint64_t bits = mix(noiseSeed ^ mix((x << 32) ^ y));
        const double red = static_cast<double>(bits & 0xFFFF) / 65535.0;
        const double green = static_cast<double>((bits >> 16) & 0xFFFF) / 65535.0;
        const double blue = static_cast<double>((bits >> 32) & 0xFFFF) / 65535.0;
        const double luma = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
        const double value = std::clamp((luma - 0.5) * contrast + 0.5, 0.0, 1.0);
        return static_cast<std::uint8_t>(std::lround(value * 255));
    }

    GrainTile makeTile(int pixels, std::uint64_t originX, std::uint64_t originY, double contrast, double pointSize)
    {
        GrainTile tile { pixels, pointSize, std::vector<std::uint8_t>(static_cast<std::size_t>(pixels) * pixels) };
        for (int row = 0; row < pixels; ++row) {
            for (int column = 0; column < pixels; ++column)
                tile.grey[static_cast<std::size_t>(row) * pixels + column] = greyAt(
                    originX + static_cast<std::uint64_t>(column), originY + static_cast<std::uint64_t>(row), contrast);
        }
        return tile;
    }

    bool isCacheable(double scale) { return std::isfinite(scale) && scale > 0 && scale <= GrainTiles::maximumScale; }

} // namespace

std::shared_ptr<GrainTiles> GrainTiles::create(
    Platform::Async::MainLoop& loop, Platform::Async::WorkQueue& workers, ScreenInfo& screens)
{
    auto tiles = std::make_shared<GrainTiles>(Token {}, loop, workers, screens);
    std::weak_ptr<GrainTiles> weak = tiles;
    screens.setOnScreensChanged([weak] {
        if (std::shared_ptr<GrainTiles> self = weak.lock())
            self->invalidateAll();
    });
    return tiles;
}

GrainTiles::GrainTiles(Token, Platform::Async::MainLoop& loop, Platform::Async::WorkQueue& workers, ScreenInfo& screens)
    : m_loop(loop)
    , m_workers(workers)
    , m_screens(screens)
{
}

GrainTiles::~GrainTiles() { m_screens.setOnScreensChanged(nullptr); }

GrainTile GrainTiles::makeCoarseTile(double scale)
{
    const double factor = std::isfinite(scale) ? std::max(scale * 0.5, 1.0) : 1.0;
    return makeTile(coarsePixels, 0, 0, 1.25, coarsePixels / factor);
}

GrainTile GrainTiles::makeFineTile(double scale)
{
    const double factor = std::isfinite(scale) ? std::max(scale, 1.0) : 1.0;
    return makeTile(finePixels, 512, 512, 1.15, finePixels / factor);
}

double GrainTiles::layerOpacity(Layer layer, double strength, bool isDark)
{
    const double k = layer == Layer::coarse ? 0.018 : 0.044;
    return strength * k * (isDark ? 0.75 : 1.0);
}

void GrainTiles::warm(double scale)
{
    if (!isCacheable(scale) || m_tiles.contains(scale) || m_warming.contains(scale))
        return;
    startJob(scale);
}

void GrainTiles::warm(double scale, const AccessibilitySettings& accessibility)
{
    if (accessibility.showsGrain())
        warm(scale);
}

void GrainTiles::invalidateAll()
{
    std::set<double> scales;
    for (const auto& [scale, pair] : m_tiles)
        scales.insert(scale);
    scales.insert(mainScreenScale(m_screens));
    ++m_epoch;
    const bool hadTiles = !m_tiles.empty();
    m_tiles.clear();
    m_warming.clear();
    if (hadTiles && m_onChange)
        m_onChange();
    for (double scale : scales)
        warm(scale);
}

void GrainTiles::startJob(double scale)
{
    m_warming.insert(scale);
    const std::int64_t epoch = m_epoch;
    std::weak_ptr<GrainTiles> weak = weak_from_this();
    Platform::Async::MainLoop& loop = m_loop;
    m_workers.submit(
        [weak, &loop, scale, epoch] {
            TilePair pair { makeCoarseTile(scale), makeFineTile(scale) };
            loop.post([weak, scale, epoch, pair = std::move(pair)]() mutable {
                std::shared_ptr<GrainTiles> self = weak.lock();
                if (!self)
                    return;
                if (self->m_epoch == epoch) {
                    self->m_tiles[scale] = std::move(pair);
                    self->m_warming.erase(scale);
                    if (self->m_onChange)
                        self->m_onChange();
                }
            });
        },
        Platform::Async::WorkPriority::userInitiated);
}

} // namespace TavrinMac
