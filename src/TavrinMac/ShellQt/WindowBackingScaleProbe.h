// WindowBackingScaleProbe.h - tells a widget the backing scale (device pixels per pixel) of the window
// it is shown in: once shown, and again when the window moves to a screen of another scale.
//
// A child object of the widget it watches; reports only changes. Main thread.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>

class QWidget;

namespace TavrinMac {

class WindowBackingScaleProbe final : public QObject {
    Q_OBJECT

public:
    // `onScaleChange` is called with each new scale; kept for the probe's life.
    WindowBackingScaleProbe(QWidget& host, std::function<void(double)> onScaleChange);

    // The scale last reported, if any.
    std::optional<double> reportedScale() const { return m_reported; }
    // Reads the window's scale now and reports it when it changed.
    void check();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();

    QWidget& m_host;
    std::function<void(double)> m_onScaleChange;
    std::optional<double> m_reported;
    QMetaObject::Connection m_screenConnection;
};

} // namespace TavrinMac
