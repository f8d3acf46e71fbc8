// TrackProgressStyle.h - progress bars drawn as a thin rounded track: the hairline colour with the done
// part in ink over it, no text and no frame.
//
// Set on the catalogue's progress bars (setStyle); it follows light and dark as it draws. Main thread;
// the design environment must outlive the style.
#pragma once

#include <QProxyStyle>

namespace TavrinMac {

class DesignEnvironment;

class TrackProgressStyle final : public QProxyStyle {
    Q_OBJECT

public:
    static constexpr int trackHeight = 4;

    explicit TrackProgressStyle(const DesignEnvironment& design);

    // The done part's width in a track `width` wide; nothing for a bar without a range or value.
    static int filledWidth(int width, int minimum, int maximum, int value);

    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;
    QSize sizeFromContents(
        ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const override;

private:
    const DesignEnvironment& m_design;
};

} // namespace TavrinMac
