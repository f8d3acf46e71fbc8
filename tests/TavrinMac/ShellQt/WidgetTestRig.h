// WidgetTestRig.h - widgets under test on Qt's offscreen platform: one QApplication per test process, a
// design environment over fake appearance and accessibility settings, and mouse events sent directly.
#pragma once

#include "TavrinMac/Shell/Fakes/FakeAccessibilitySettings.h"
#include "TavrinMac/Shell/Fakes/FakeAppearance.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace Tavrin::Testing {

// The process's application, made on first use on the offscreen platform; it lives until the process ends.
inline QApplication& widgetApplication()
{
    if (!qApp) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "shellqt-widget-test";
        static char* argv[] = { name, nullptr };
        new QApplication(argc, argv);
    }
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

struct DesignRig {
    QApplication& application = widgetApplication();
    TavrinMac::FakeAppearance appearance;
    TavrinMac::FakeAccessibilitySettings accessibility;
    TavrinMac::DesignEnvironment design { appearance, accessibility, nullptr };
};

// Sends a mouse event at `position` in `widget` (buttons held after the event in `held`).
inline void sendMouse(
    QWidget& widget, QEvent::Type type, QPoint position, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(position), QPointF(widget.mapToGlobal(position)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

inline void press(QWidget& widget, QPoint at)
{
    sendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
inline void drag(QWidget& widget, QPoint to) { sendMouse(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton); }
inline void release(QWidget& widget, QPoint at)
{
    sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
inline void click(QWidget& widget, QPoint at)
{
    press(widget, at);
    release(widget, at);
}
inline void click(QWidget& widget) { click(widget, widget.rect().center()); }

} // namespace Tavrin::Testing
