// TrayItem.h - the tray icon and its popover: the icon shows the icon model's symbol, a click opens or
// closes the popover (a frameless window at the icon, or at the pointer when the host gives no place,
// that closes when another window becomes active; a frameless tool window rather than a Qt popup, which
// Qt keeps out of the accessibility tree, so screen readers reach the popover),
// and hosts that only show menus get one entry that opens it. Without any tray host the popover's
// content lives in a normal window titled "Tavrin" instead, at the top right of the screen.
//
// Main thread only. The icon's first appearance (or the fallback window's) is reported on the next
// loop turn through `onShown`.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace Platform::Async {
class MainLoop;
}

namespace TavrinMac {

class ChangeRelay;
class DesignEnvironment;
class MenuBarIconModel;

class TrayItem final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        Platform::Async::MainLoop& loop;
        const DesignEnvironment& design;
        std::shared_ptr<MenuBarIconModel> iconModel;
        // Follows the icon model; outlives the item.
        ChangeRelay& iconChanges;
        // Makes the popover's content into `parent`; `dismiss` closes what holds it.
        std::function<QWidget*(std::function<void()> dismiss, QWidget* parent)> makeContent;
        // Called on the loop turn after the icon (or the fallback window) was first shown, and again
        // after each later showing of the fallback window.
        std::function<void()> onShown;
        // Whether a tray host is there (default: QSystemTrayIcon::isSystemTrayAvailable()).
        std::function<bool()> isTrayAvailable = {};
    };

    explicit TrayItem(Environment environment);
    ~TrayItem() override;

    // The icon in the tray, or the fallback window when there is no tray host.
    void show();
    bool isFallback() const { return m_fallbackWindow != nullptr; }

    // Opens the popover when it is closed, closes it when it is open.
    void togglePopover();
    void openPopover();
    void closePopover();
    // Shows the fallback window again (a second start of the application asks for it).
    void bringForward();

    QSystemTrayIcon* icon() const { return m_icon.get(); }
    QWidget* popover() const { return m_popover; }
    QWidget* fallbackWindow() const { return m_fallbackWindow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void iconChanged();
    void placeFallbackWindow();
    // The window's height follows its content's: grown when the status area grows, shrunk after.
    void followContentHeight(QWidget& window);
    void fitHeight(QWidget& window);

    Environment m_environment;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QWidget> m_popover;
    QPointer<QWidget> m_fallbackWindow;
    // Since the popover last closed because it lost activation (a click on the icon does that first).
    QElapsedTimer m_sinceDeactivated;
};

} // namespace TavrinMac
