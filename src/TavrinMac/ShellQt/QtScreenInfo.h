// QtScreenInfo.h - the displays as Qt's GUI application sees them: frames and usable areas in
// device-independent pixels, scales, the pointer, and changes of any of these.
//
// Main thread only; the QGuiApplication must exist for as long as this object.
#pragma once

#include "TavrinMac/Shell/ScreenInfo.h"

#include <memory>

class QObject;
class QScreen;

namespace TavrinMac {

class QtScreenInfo final : public ScreenInfo {
public:
    QtScreenInfo();
    ~QtScreenInfo() override;

    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    Point pointerLocation() const override;
    void setOnScreensChanged(std::function<void()> callback) override;

    static Screen describe(const QScreen& screen);

private:
    void follow(QScreen* screen);
    void changed();

    std::unique_ptr<QObject> m_context;
    std::function<void()> m_onChanged;
};

} // namespace TavrinMac
