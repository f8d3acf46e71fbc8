// ShortcutCaptureView.h - the hotkey recorder's key field: hands the keys pressed on it to a
// ShortcutCapture while that listens, in the stored key codes, and keeps Tab and Esc from moving the
// focus or closing a dialog meanwhile.
//
// Keys are identified by their physical position (the event's native scan code, an XKB keycode on X11
// and Wayland alike), so the stored code does not depend on the layout; modifier flags come from the
// modifier keys held on this field. Draws nothing. Main (GUI) thread only; the capture must outlive it.
#pragma once

#include "Platform/Desktop/Keys/KeyCodes.h"

#include <QWidget>

#include <optional>
#include <set>

class QKeyEvent;

namespace TavrinMac {

class ShortcutCapture;

class ShortcutCaptureView : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutCaptureView(ShortcutCapture& capture, QWidget* parent = nullptr);

    // The stored key code of a key event; none for a key without one.
    static std::optional<Platform::Desktop::VirtualKey> storedKey(const QKeyEvent& event);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    Platform::Desktop::ModifierFlags heldFlags() const;

    ShortcutCapture& m_capture;
    std::set<Platform::Desktop::VirtualKey> m_heldModifiers;
};

} // namespace TavrinMac
