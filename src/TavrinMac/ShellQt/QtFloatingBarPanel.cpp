// QtFloatingBarPanel.cpp - the bar's frameless, unfocusable window; its fades, moves and drag.
#include "TavrinMac/ShellQt/QtFloatingBarPanel.h"

#include "Platform/DesktopQt/X11WindowHints.h"
#include "TavrinMac/Design/Motion.h"
#include "TavrinMac/ShellQt/FloatingBarContent.h"
#include "TavrinMac/DesignQt/QtDesignTokens.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <cmath>

namespace TavrinMac {

namespace {

    // Runs the bar's top-level window: placing, fading, raising and closing it on request, while
    // the window itself handles being dragged. The panel keeps at most one current move and one
    // current fade, and a new request stops the one before. Window and animations are held by
    // QPointer, which turns null when they are deleted, so calls after closing do nothing.
    // factory() builds the content first and then a panel around it.
    int panelMilliseconds(Platform::Async::Duration duration)
    {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    }

    // The top-level window: rounded (a mask stands in where no compositor blends the corners), and moved
    // when dragged by any part that is not a button.
    class FloatingBarPanelWindow final : public QWidget {
    public:
        FloatingBarPanelWindow()
            : QWidget(nullptr,
                Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                    | Qt::NoDropShadowWindowHint)
        {
            // Showing the bar leaves the keyboard focus with the application in use.
            setAttribute(Qt::WA_ShowWithoutActivating);
            setAttribute(Qt::WA_TranslucentBackground);
            // close() therefore deletes the window, and with it the content and any running
            // animation, which are its children.
            setAttribute(Qt::WA_DeleteOnClose);
            setFocusPolicy(Qt::NoFocus);
            setWindowTitle(QStringLiteral("Tavrin"));
            auto* layout = new QVBoxLayout(this);
            layout->setContentsMargins(0, 0, 0, 0);
        }

    protected:
        void resizeEvent(QResizeEvent* event) override
        {
            QWidget::resizeEvent(event);
            QPainterPath outline;
            outline.addRoundedRect(QRectF(rect()), FloatingBarContent::cornerRadius, FloatingBarContent::cornerRadius);
            // The mask fits one size only, so it is cut again at each resize; a stale one would
            // clip a window that has grown.
            setMask(QRegion(outline.toFillPolygon().toPolygon()));
        }
        void mousePressEvent(QMouseEvent* event) override
        {
            // Keeps the pointer's offset in the window: pointer at (500, 300) and window at (460,
            // 280) give (40, 20), so a move to (510, 300) puts the window at (470, 280).
            if (event->button() == Qt::LeftButton)
                m_grab = event->globalPosition().toPoint() - pos();
        }
        void mouseMoveEvent(QMouseEvent* event) override
        {
            // Without a grab, as when a child button took the press, the window stays put.
            if (m_grab && (event->buttons() & Qt::LeftButton))
                move(event->globalPosition().toPoint() - *m_grab);
        }
        void mouseReleaseEvent(QMouseEvent*) override { m_grab.reset(); }

    private:
        std::optional<QPoint> m_grab;
    };

} // namespace

QtFloatingBarPanel::QtFloatingBarPanel(QWidget* content, const DesignEnvironment& design)
    : m_window(new FloatingBarPanelWindow)
    , m_design(design)
{
    // Adding it to the layout makes the window the content's parent and owner.
    m_window->layout()->addWidget(content);
    m_window->setGeometry(0, 0, FloatingBarWindow::compactSize.width, FloatingBarWindow::compactSize.height);
    // Forces the native window into being while still hidden; until then windowHandle() may be
    // null, and the hint has to be set before the window is first mapped.
    m_window->winId();
    if (QWindow* handle = m_window->windowHandle())
        Platform::DesktopQt::X11WindowHints::setStickyAboveBeforeMapping(*handle);
}

// Harmless after an explicit close(), which has already cleared m_window.
QtFloatingBarPanel::~QtFloatingBarPanel() { close(); }

Rect QtFloatingBarPanel::frame() const
{
    if (!m_window)
        return {};
    const QRect geometry = m_window->geometry();
    return { double(geometry.x()), double(geometry.y()), double(geometry.width()), double(geometry.height()) };
}

void QtFloatingBarPanel::setFrame(Rect frame, Platform::Async::Duration duration)
{
    if (!m_window)
        return;
    // Stopped even when the new frame applies at once, or the old move would overwrite it at its
    // next step.
    if (m_move)
        m_move->stop();
    // Whole pixels: the window system places windows on its pixel grid.
    const QRect target(int(std::lround(frame.x)), int(std::lround(frame.y)), int(std::lround(frame.width)),
        int(std::lround(frame.height)));
    if (duration <= Platform::Async::Duration::zero()) {
        m_window->setGeometry(target);
        return;
    }
    auto* animation = new QPropertyAnimation(m_window, "geometry", m_window);
    animation->setDuration(panelMilliseconds(duration));
    animation->setEasingCurve(QtDesignTokens::easing(Motion::standard));
    // No start value is set, so Qt starts from the window's present geometry and an interrupted
    // move carries on from where it was.
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // The animation deletes itself when it ends; the QPointer then reads null and the next call
    // has nothing to stop.
    m_move = animation;
}

void QtFloatingBarPanel::setOpacity(double opacity)
{
    if (!m_window)
        return;
    // A fade still running would replace this opacity at its next step.
    if (m_fade)
        m_fade->stop();
    m_window->setWindowOpacity(opacity);
}

void QtFloatingBarPanel::animateOpacity(double target, Platform::Async::Duration duration)
{
    if (!m_window)
        return;
    if (m_fade)
        m_fade->stop();
    auto* animation = new QPropertyAnimation(m_window, "windowOpacity", m_window);
    animation->setDuration(panelMilliseconds(duration));
    // Starts from the present opacity, so a fade that reverses another halfway does not jump.
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    m_fade = animation;
}

void QtFloatingBarPanel::orderFront()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    // The window is mapped by now, so the state is requested again here, on top of the hint set
    // before mapping.
    if (QWindow* handle = m_window->windowHandle())
        Platform::DesktopQt::X11WindowHints::requestStickyAbove(*handle);
}

void QtFloatingBarPanel::close()
{
    if (!m_window)
        return;
    QWidget* window = m_window;
    // Cleared before closing, so any call that comes back during the close finds the panel closed
    // already.
    m_window = nullptr;
    window->close();
}

FloatingBarWindow::PanelFactory QtFloatingBarPanel::factory(
    std::function<QWidget*(FloatingBarWindow::PanelContent)> makeContent, const DesignEnvironment& design)
{
    // The design is captured by reference and must outlive the factory and each panel it makes.
    return [makeContent = std::move(makeContent), &design](
               FloatingBarWindow::PanelContent content) -> std::shared_ptr<FloatingBarPanel> {
        return std::make_shared<QtFloatingBarPanel>(makeContent(std::move(content)), design);
    };
}

} // namespace TavrinMac
