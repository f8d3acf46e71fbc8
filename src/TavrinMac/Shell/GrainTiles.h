// GrainTiles.h - the grain background's tiles, made once per backing scale on a worker and shared by
// every surface.
//
// One instance, owned by the application. Main thread only, except makeCoarseTile() and makeFineTile(),
// which any thread may call. Tiles are seeded grey noise: the same scale always gives the same tiles.
// A change of the displays empties the cache and makes the tiles again; results of jobs started before
// the change are dropped.
#pragma once

#include "TavrinMac/Shell/GrainTile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace Platform::Async {
class MainLoop;
class WorkQueue;
}

namespace TavrinMac {

class AccessibilitySettings;
class ScreenInfo;

class GrainTiles : public std::enable_shared_from_this<GrainTiles> {
    struct Token { };

public:
    enum class Layer { coarse, fine };

    static constexpr int coarsePixels = 192;
    static constexpr int finePixels = 256;
    // Backing scales outside (0, 16] are not cached.
    static constexpr double maximumScale = 16;

    // Subscribes to display changes of `screens` (which, like `loop` and `workers`, must outlive it).
    static std::shared_ptr<GrainTiles> create(
        Platform::Async::MainLoop& loop, Platform::Async::WorkQueue& workers, ScreenInfo& screens);
    GrainTiles(Token, Platform::Async::MainLoop& loop, Platform::Async::WorkQueue& workers, ScreenInfo& screens);
    ~GrainTiles();
    GrainTiles(const GrainTiles&) = delete;
    GrainTiles& operator=(const GrainTiles&) = delete;

    const std::map<double, TilePair>& tiles() const { return m_tiles; }
    // Scales whose tiles are being made now.
    const std::set<double>& warming() const { return m_warming; }
    std::int64_t epoch() const { return m_epoch; }
    // Called after tiles() changed. Kept until replaced.
    void setOnChange(std::function<void()> callback) { m_onChange = std::move(callback); }

    // Asks for the tiles of `scale`: one job per scale, none when cached or being made.
    void warm(double scale);
    // What a surface asks for: the tiles of its window's scale, unless the grain is off (Reduce
    // Transparency or increased contrast), when nothing is made.
    void warm(double scale, const AccessibilitySettings& accessibility);
    // After a display change: drops every tile and remakes those of the cached scales and the main
    // display's scale.
    void invalidateAll();

    // One tile for `scale` (noise pixels of one or two device pixels; see the point sizes below). Any thread.
    static GrainTile makeCoarseTile(double scale);
    static GrainTile makeFineTile(double scale);

    // The layer's opacity over the paper: strength x 0.018 (coarse) or 0.044 (fine), x 0.75 when dark.
    static double layerOpacity(Layer layer, double strength, bool isDark);

private:
    void startJob(double scale);

    Platform::Async::MainLoop& m_loop;
    Platform::Async::WorkQueue& m_workers;
    ScreenInfo& m_screens;
    std::map<double, TilePair> m_tiles;
    std::set<double> m_warming;
    std::int64_t m_epoch = 0;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
