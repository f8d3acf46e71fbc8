// WaveformMeter.h - the floating bar's level meter: thin bars, as many as fit at a pitch of 7, all following
// the microphone level, arch-shaped (tallest in the middle); red while recording, grey while processing.
//
// Main thread. A new level eases the bars there over Motion.quick whatever Reduce Motion says.
#pragma once

#include <QRectF>
#include <QWidget>

#include <vector>

class QVariantAnimation;

namespace TavrinMac {

class DesignEnvironment;

class WaveformMeter final : public QWidget {
    Q_OBJECT

public:
    WaveformMeter(const DesignEnvironment& environment, bool isActive, QWidget* parent = nullptr);

    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    // The level to show (normally 0 to 1).
    void setLevel(float level);
    float level() const { return m_target; }
    // The level the bars show now (on its way to level()).
    float shownLevel() const { return m_shown; }

    int barCount() const;
    // Each bar's rectangle in the widget at the shown level, left to right.
    std::vector<QRectF> barRects() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const DesignEnvironment& m_environment;
    bool m_isActive;
    float m_target = 0;
    float m_shown = 0;
    QVariantAnimation* m_animation;
};

} // namespace TavrinMac
