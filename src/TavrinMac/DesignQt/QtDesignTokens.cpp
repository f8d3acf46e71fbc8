// QtDesignTokens.cpp - QColor, QFont and QEasingCurve forms of the tokens.
#include "TavrinMac/DesignQt/QtDesignTokens.h"

#include "Platform/Foundation/Invariant.h"
#include "TavrinMac/Design/Motion.h"

#include <QFontDatabase>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace TavrinMac {

namespace {

    // QEasingCurve takes a plain function: the press spring is the design system's only spring.
    qreal pressSpring(qreal progress)
    {
        // At the settling time the formula is only close to 1, so the end is pinned to exactly 1.
        if (progress >= 1)
            return 1;
        // Progress is stretched over the settling time, here 6.908 * 0.22 / (2 * pi * 0.65), about
        // 0.372 seconds. The curve therefore has its true speed only when run for duration(),
        // which gives 372 milliseconds for this token.
        const double settle
            = QtDesignTokens::springSettlingSeconds(Motion::press.response, Motion::press.dampingFraction);
        return QtDesignTokens::springProgress(progress * settle, Motion::press.response, Motion::press.dampingFraction);
    }

    QFont::Weight qtWeight(FontToken::Weight weight)
    {
        switch (weight) {
        case FontToken::Weight::light:
            return QFont::Light;
        case FontToken::Weight::regular:
            return QFont::Normal;
        case FontToken::Weight::medium:
            return QFont::Medium;
        }
        return QFont::Normal;
    }

} // namespace

QColor QtDesignTokens::color(Color color) { return QColor(color.red, color.green, color.blue); }

QColor QtDesignTokens::color(const DynamicColor& token, bool isDark, double opacity)
{
    QColor result = color(token.resolved(isDark));
    // Out-of-range opacity is clamped first, so 1.5 draws opaque and -1 fully transparent.
    result.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return result;
}

QFont QtDesignTokens::font(const FontToken& token)
{
    QFont font = QFontDatabase::systemFont(
        token.design == FontToken::Design::monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    // The token's pointSize is used as pixels and rounded to a whole number, since setPixelSize
    // takes an int.
    font.setPixelSize(static_cast<int>(std::lround(token.pointSize)));
    if (token.weight)
        font.setWeight(qtWeight(*token.weight));
    return font;
}

QEasingCurve QtDesignTokens::easing(const MotionToken& token)
{
    switch (token.curve) {
    case MotionToken::Curve::easeInOut: {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return curve;
    }
    case MotionToken::Curve::spring: {
        // The custom function is a plain pointer that cannot carry a token's numbers, so another
        // spring would silently move like press.
        TAVRIN_INVARIANT(token == Motion::press, "QtDesignTokens::easing: the press spring is the only spring");
        QEasingCurve curve;
        curve.setCustomType(pressSpring);
        return curve;
    }
    }
    return QEasingCurve();
}

std::chrono::milliseconds QtDesignTokens::duration(const MotionToken& token)
{
    switch (token.curve) {
    case MotionToken::Curve::easeInOut:
        return token.duration;
    case MotionToken::Curve::spring:
        return std::chrono::milliseconds(
            std::lround(springSettlingSeconds(token.response, token.dampingFraction) * 1000.0));
    }
    return token.duration;
}

double QtDesignTokens::springProgress(double seconds, double response, double dampingFraction)
{
    // Time is tested first, so a spring not yet released is at 0 even with no response. Without a
    // response it is at its target at once, which also avoids the division below.
    if (seconds <= 0 || response <= 0)
        return seconds <= 0 ? 0 : 1;
    // The response is the period of the undamped swing: 0.22 seconds gives about 28.6 radians per
    // second.
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = std::clamp(dampingFraction, 0.0, 1.0);
    const double decay = std::exp(-zeta * omega * seconds);
    // At critical damping the general form below would divide by a damped frequency of 0, so its
    // limit is used.
    if (zeta >= 1)
        return 1 - decay * (1 + omega * seconds);
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    return 1 - decay * (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
}

double QtDesignTokens::springSettlingSeconds(double response, double dampingFraction)
{
    // The floor keeps an undamped spring finite: a response of 1 with damping 0 settles after
    // about 22 seconds.
    const double zeta = std::clamp(dampingFraction, 0.05, 1.0);
    // Solves exp(-zeta * omega * t) = 1/1000 for t, the moment the decay factor has fallen to a
    // thousandth.
    return std::log(1000.0) * response / (2 * std::numbers::pi * zeta);
}

} // namespace TavrinMac
