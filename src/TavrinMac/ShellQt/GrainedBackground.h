// GrainedBackground.h - the paper colour with a faint two-layer film grain over it, the background of
// every surface.
//
// The grain's tiles come from the shared GrainTiles for the backing scale of the window it is shown in
// (learnt through a WindowBackingScaleProbe); until they arrive, and whenever the desktop asks for high
// contrast or less transparency, only the paper colour is drawn and no tiles are asked for. Clicks go
// through it. Main thread.
#pragma once

#include <QImage>
#include <QWidget>

namespace TavrinMac {

class DesignEnvironment;
class WindowBackingScaleProbe;

class GrainedBackground final : public QWidget {
    Q_OBJECT

public:
    // `opacity` is the grain's strength: 1 as designed, 0 invisible.
    GrainedBackground(DesignEnvironment& environment, double opacity, QWidget* parent = nullptr);

    double opacity() const { return m_opacity; }
    // The backing scale the background draws for: the main screen's until the probe reports its window's.
    double windowScale() const { return m_windowScale; }
    void setWindowScale(double scale);
    // Present only while the grain is shown.
    WindowBackingScaleProbe* probe() const { return m_probe; }
    // How many grain layers (0 to 2) the next paint lays over the paper.
    int layerCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void refreshTextures();

    DesignEnvironment& m_environment;
    double m_opacity;
    double m_windowScale;
    WindowBackingScaleProbe* m_probe = nullptr;
    QImage m_coarse;
    QImage m_fine;
};

} // namespace TavrinMac
