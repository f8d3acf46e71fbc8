// TrayItem.cpp - the tray icon, the popup and the fallback window.
#include "TavrinMac/App/TrayItem.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Foundation/Localized.h"
#include "TavrinMac/App/SymbolIcon.h"
#include "TavrinMac/Shell/MenuBarIconModel.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace TavrinMac {

TrayItem::TrayItem(Environment environment)
    : m_environment(std::move(environment))
{
    if (!m_environment.isTrayAvailable)
        m_environment.isTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    connect(&m_environment.iconChanges, &ChangeRelay::changed, this, &TrayItem::iconChanged);
    // The symbol is drawn in ink, which light and dark make different.
    connect(&m_environment.design, &DesignEnvironment::appearanceChanged, this, &TrayItem::iconChanged);
}

TrayItem::~TrayItem()
{
    delete m_popover.data();
    delete m_fallbackWindow.data();
}

void TrayItem::show()
{
    if (!m_environment.isTrayAvailable()) {
        if (!m_fallbackWindow) {
            m_fallbackWindow = new QWidget();
            m_fallbackWindow->setWindowTitle(QStringLiteral("Tavrin"));
            auto* layout = new QVBoxLayout(m_fallbackWindow);
            layout->setContentsMargins(0, 0, 0, 0);
            // A normal window stays open: its content's dismissal has nothing to close.
            QWidget* content = m_environment.makeContent([] {}, m_fallbackWindow);
            layout->addWidget(content);
            // As wide as the popover at first, and wider when the user wants; never narrower.
            const int width = content->width();
            content->setMinimumWidth(width);
            content->setMaximumWidth(QWIDGETSIZE_MAX);
            m_fallbackWindow->setMinimumWidth(width);
            m_fallbackWindow->resize(width, m_fallbackWindow->sizeHint().height());
            followContentHeight(*m_fallbackWindow);
            placeFallbackWindow();
        }
        m_fallbackWindow->show();
        m_environment.loop.post(m_environment.onShown);
        return;
    }
    m_icon = std::make_unique<QSystemTrayIcon>();
    m_icon->setToolTip(QStringLiteral("Tavrin"));
    iconChanged();
    // Hosts that only show menus: one entry that opens the popover.
    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(
        QString::fromStdString(Platform::Foundation::localized("Open Tavrin")), this, [this] { openPopover(); });
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            togglePopover();
    });
    m_icon->show();
    m_environment.loop.post(m_environment.onShown);
}

void TrayItem::placeFallbackWindow()
{
    // Where a tray's popover opens, at the top right of the screen: the first-launch window, which the
    // window manager places or centres, then leaves it in sight.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    constexpr int margin = 16;
    const QRect area = screen->availableGeometry();
    m_fallbackWindow->move(
        std::max(area.left(), area.right() + 1 - margin - m_fallbackWindow->width()), area.top() + margin);
}

void TrayItem::iconChanged()
{
    if (m_icon)
        m_icon->setIcon(
            SymbolIcon::make(m_environment.iconModel->symbolName(), m_environment.design.color(Palette::ink)));
}

void TrayItem::togglePopover()
{
    // The click on the icon took the activation from the open popover, which closed itself just now:
    // that click meant to close it.
    if (m_sinceDeactivated.isValid() && m_sinceDeactivated.elapsed() < 300) {
        m_sinceDeactivated.invalidate();
        return;
    }
    if (m_popover && m_popover->isVisible())
        closePopover();
    else
        openPopover();
}

void TrayItem::followContentHeight(QWidget& window)
{
    window.layout()->itemAt(0)->widget()->installEventFilter(this);
    fitHeight(window);
}

void TrayItem::fitHeight(QWidget& window)
{
    // A top-level window keeps the height it once had and ignores the wrapping of its labels: the
    // window takes the height its content needs at its width, whether that grew or shrank.
    QLayout* layout = window.layout();
    layout->activate();
    const int height
        = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window.width()) : layout->totalSizeHint().height();
    if (height > 0 && height != window.height())
        window.setFixedHeight(height);
}

bool TrayItem::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
        for (QWidget* window : { m_fallbackWindow.data(), m_popover.data() }) {
            if (window && window->layout()->itemAt(0)->widget() == watched) {
                QPointer<QWidget> target = window;
                // After the content's own layout has settled.
                QMetaObject::invokeMethod(
                    this,
                    [this, target] {
                        if (target)
                            fitHeight(*target);
                    },
                    Qt::QueuedConnection);
            }
        }
    }

    if (watched == m_popover && event->type() == QEvent::WindowDeactivate && m_popover->isVisible()) {
        m_popover->hide();
        m_sinceDeactivated.start();
    }
    return QObject::eventFilter(watched, event);
}

void TrayItem::openPopover()
{
    if (m_fallbackWindow) {
        bringForward();
        return;
    }
    // One popup, kept between openings: its microphone choice is compared with the devices each time.
    if (!m_popover) {
        m_popover = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        m_popover->setWindowTitle(QStringLiteral("Tavrin"));
        m_popover->installEventFilter(this);
        auto* layout = new QVBoxLayout(m_popover);
        layout->setContentsMargins(0, 0, 0, 0);
        QPointer<QWidget> popover = m_popover;
        layout->addWidget(m_environment.makeContent(
            [popover] {
                if (popover)
                    popover->hide();
            },
            m_popover));
        followContentHeight(*m_popover);
    }
    m_popover->adjustSize();

    const QRect iconArea = m_icon ? m_icon->geometry() : QRect();
    const QPoint anchor = iconArea.isValid() ? iconArea.bottomLeft() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QPoint position = anchor;
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize size = m_popover->size();
        position.setX(std::clamp(position.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        // Below the anchor when there is room, else above it.
        if (position.y() + size.height() > area.bottom())
            position.setY((iconArea.isValid() ? iconArea.top() : anchor.y()) - size.height());
        position.setY(std::clamp(position.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    m_popover->move(position);
    m_sinceDeactivated.invalidate();
    m_popover->show();
    m_popover->raise();
    m_popover->activateWindow();
}

void TrayItem::closePopover()
{
    if (m_popover)
        m_popover->hide();
}

void TrayItem::bringForward()
{
    if (!m_fallbackWindow)
        return;
    m_fallbackWindow->show();
    m_fallbackWindow->raise();
    m_fallbackWindow->activateWindow();
}

} // namespace TavrinMac
