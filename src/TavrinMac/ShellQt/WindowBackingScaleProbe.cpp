// WindowBackingScaleProbe.cpp - follows the host's window and its screen for their device pixel ratio.
#include "TavrinMac/ShellQt/WindowBackingScaleProbe.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace TavrinMac {

WindowBackingScaleProbe::WindowBackingScaleProbe(QWidget& host, std::function<void(double)> onScaleChange)
    : QObject(&host)
    , m_host(host)
    , m_onScaleChange(std::move(onScaleChange))
{
    host.installEventFilter(this);
    if (host.isVisible())
        watchWindow();
}

bool WindowBackingScaleProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_host) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::ParentChange:
            watchWindow();
            break;
        case QEvent::ScreenChangeInternal:
            check();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowBackingScaleProbe::watchWindow()
{
    QWidget* top = m_host.window();
    QWindow* window = top ? top->windowHandle() : nullptr;
    if (!window)
        return;
    disconnect(m_screenConnection);
    m_screenConnection = connect(window, &QWindow::screenChanged, this, [this] { check(); });
    check();
}

void WindowBackingScaleProbe::check()
{
    const double scale = m_host.devicePixelRatioF();
    if (m_reported == scale)
        return;
    m_reported = scale;
    if (m_onScaleChange)
        m_onScaleChange(scale);
}

} // namespace TavrinMac
