// GrainSurface.h - puts a GrainedBackground behind a widget's content, filling it and following its size.
#pragma once

class QWidget;

namespace TavrinMac {

class DesignEnvironment;
class GrainedBackground;

struct GrainSurface {
    double opacity = 1;

    // Adds the background as the lowest child of `content` (which owns it) and keeps it at its size.
    GrainedBackground* apply(QWidget& content, DesignEnvironment& environment) const;
};

} // namespace TavrinMac
