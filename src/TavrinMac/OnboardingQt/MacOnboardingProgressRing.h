// MacOnboardingProgressRing.h - the setup's progress at the foot of the window: a hairline circle, an ink
// arc from the top clockwise to the fraction done, and the whole percentage in its middle.
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace TavrinMac {

class DesignEnvironment;

class MacOnboardingProgressRing final : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 44;

    explicit MacOnboardingProgressRing(const DesignEnvironment& design, QWidget* parent = nullptr);

    // Moves the arc there, animated unless Reduce Motion is on; the percentage changes at once.
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    // The arc as drawn now (between the old and the new fraction while animating).
    double drawnFraction() const { return m_drawn; }
    QString percentText() const;
    QSize sizeHint() const override { return { side, side }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const DesignEnvironment& m_design;
    double m_fraction = 0;
    double m_drawn = 0;
    QVariantAnimation* m_animation;
};

} // namespace TavrinMac
