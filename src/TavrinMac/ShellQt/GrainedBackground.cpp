// GrainedBackground.cpp - paper colour and tiled grain layers blended over it.
#include "TavrinMac/ShellQt/GrainedBackground.h"

#include "TavrinMac/Shell/GrainTiles.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/WindowBackingScaleProbe.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace TavrinMac {

namespace {

    // Paints the paper colour and, when tiles are at hand, up to two tiled grain layers over it.
    // Changes of accessibility settings or window scale go through follow(), which makes or
    // removes the probe, asks the shared tiles to warm and refreshes the cached images; newly
    // arrived tiles refresh just the images. paintEvent() draws from those caches, so whatever
    // changes the scale or the tiles has to reach refreshTextures() before the repaint.
    double startingScale()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->devicePixelRatio() : 2.0;
    }

    // The tile as an image whose device pixel ratio makes it its point size wide.
    QImage tileImage(const std::optional<GrainTile>& tile)
    {
        // A tile must hold exactly pixels x pixels grey bytes, so 256 pixels need 65536; the
        // QImage below reads the buffer without knowing its length.
        if (!tile || tile->pixels <= 0 || tile->grey.size() != std::size_t(tile->pixels) * std::size_t(tile->pixels))
            return {};
        QImage image(tile->grey.data(), tile->pixels, tile->pixels, tile->pixels, QImage::Format_Grayscale8);
        // The first image only points into the tile's bytes; the deep copy lets the result outlive
        // them.
        QImage owned = image.copy();
        // A tile of 256 pixels and 128 points gets ratio 2 and so covers 128 points when drawn.
        if (tile->pointSize > 0)
            owned.setDevicePixelRatio(tile->pixels / tile->pointSize);
        return owned;
    }

} // namespace

GrainedBackground::GrainedBackground(DesignEnvironment& environment, double opacity, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_opacity(opacity)
    , m_windowScale(startingScale())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A repaint is enough here: colour, blend mode and layer opacity are all chosen while
    // painting.
    connect(&environment, &DesignEnvironment::appearanceChanged, this, qOverload<>(&QWidget::update));
    connect(&environment, &DesignEnvironment::accessibilityChanged, this, [this] { follow(); });
    connect(&environment, &DesignEnvironment::grainTilesChanged, this, [this] {
        refreshTextures();
        update();
    });
    follow();
}

void GrainedBackground::follow()
{
    const bool grain = m_environment.showsGrain();
    if (grain && !m_probe) {
        m_probe = new WindowBackingScaleProbe(*this, [this](double scale) { setWindowScale(scale); });
    } else if (!grain && m_probe) {
        delete m_probe;
        m_probe = nullptr;
    }
    // Warming comes before the refresh, so tiles that are ready by then show at once; later ones
    // come in through grainTilesChanged.
    if (grain) {
        if (GrainTiles* tiles = m_environment.grainTiles())
            tiles->warm(m_windowScale, m_environment.accessibility());
    }
    refreshTextures();
    update();
}

void GrainedBackground::setWindowScale(double scale)
{
    if (scale == m_windowScale)
        return;
    m_windowScale = scale;
    follow();
}

void GrainedBackground::refreshTextures()
{
    // Cleared first, so each early return below leaves plain paper rather than grain of a former
    // scale.
    m_coarse = {};
    m_fine = {};
    GrainTiles* tiles = m_environment.grainTiles();
    if (!tiles || !m_environment.showsGrain())
        return;
    // The scale is matched exactly: tiles stored for 2.0 are not used at 1.5.
    const auto found = tiles->tiles().find(m_windowScale);
    if (found == tiles->tiles().end())
        return;
    m_coarse = tileImage(found->second.coarse);
    m_fine = tileImage(found->second.fine);
}

int GrainedBackground::layerCount() const
{
    if (!m_environment.showsGrain())
        return 0;
    return int(!m_coarse.isNull()) + int(!m_fine.isNull());
}

void GrainedBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_environment.color(Palette::paper));
    if (layerCount() == 0)
        return;
    const bool dark = m_environment.isDark();
    // Screen can only lighten and Multiply only darken, which keeps the grain visible on dark and
    // on light paper.
    painter.setCompositionMode(dark ? QPainter::CompositionMode_Screen : QPainter::CompositionMode_Multiply);
    const std::pair<const QImage*, GrainTiles::Layer> layers[]
        = { { &m_coarse, GrainTiles::Layer::coarse }, { &m_fine, GrainTiles::Layer::fine } };
    for (const auto& [image, layer] : layers) {
        if (image->isNull())
            continue;
        painter.setOpacity(GrainTiles::layerOpacity(layer, m_opacity, dark));
        painter.drawTiledPixmap(rect(), QPixmap::fromImage(*image));
    }
}

} // namespace TavrinMac
