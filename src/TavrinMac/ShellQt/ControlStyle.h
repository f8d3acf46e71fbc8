// ControlStyle.h - check boxes, radio buttons and scroll bars drawn in the design's colours, so their
// boundaries read on paper and cards in light and in dark: the desktop's style derives them from the
// window colour, which leaves an unchecked box in dark almost the colour of the paper and a scroll bar's
// thumb in light white on a light groove.
//
// Everything else is the base style's. The window palette installs it for the application. Main
// thread; it draws with the desktop's own style once the design environment is gone.
#pragma once

#include <QPointer>
#include <QProxyStyle>

class QStyleOptionSlider;

namespace TavrinMac {

class DesignEnvironment;

class ControlStyle final : public QProxyStyle {
    Q_OBJECT

public:
    // Over the style named `baseStyle` (the application's until now); Qt's default when unknown.
    ControlStyle(const DesignEnvironment& design, const QString& baseStyle);

    void drawPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override;

private:
    void drawIndicator(bool round, const QStyleOption& option, QPainter& painter) const;
    void drawScrollBar(const QStyleOptionSlider& bar, QPainter& painter, const QWidget* widget) const;

    QPointer<const DesignEnvironment> m_design;
};

} // namespace TavrinMac
