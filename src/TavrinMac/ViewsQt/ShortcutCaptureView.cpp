// ShortcutCaptureView.cpp - Qt key events to the capture machine.
#include "TavrinMac/ViewsQt/ShortcutCaptureView.h"

#include "Platform/Desktop/Keys/Keyboard.h"
#include "TavrinMac/Views/ShortcutCapture.h"

#include <QKeyEvent>

namespace TavrinMac {

using namespace Platform::Desktop;

namespace {

    // XKB keycodes are the kernel's input codes plus 8.
    constexpr quint32 xkbKeycodeOffset = 8;

} // namespace

ShortcutCaptureView::ShortcutCaptureView(ShortcutCapture& capture, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
{
    setFocusPolicy(Qt::StrongFocus);
}

std::optional<VirtualKey> ShortcutCaptureView::storedKey(const QKeyEvent& event)
{
    const quint32 scanCode = event.nativeScanCode();
    if (scanCode <= xkbKeycodeOffset || scanCode > 0xFFFF + xkbKeycodeOffset)
        return std::nullopt;
    return Keyboard::keyForEvdevCode(std::uint16_t(scanCode - xkbKeycodeOffset));
}

ModifierFlags ShortcutCaptureView::heldFlags() const
{
    ModifierFlags flags = 0;
    for (const VirtualKey key : m_heldModifiers)
        flags |= Keyboard::modifierFlag(key);
    return flags;
}

bool ShortcutCaptureView::event(QEvent* event)
{
    // While listening, Tab and Esc are keys to record, not focus moves or dialog shortcuts.
    if (m_capture.isCapturing() && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void ShortcutCaptureView::keyPressEvent(QKeyEvent* event)
{
    const std::optional<VirtualKey> key = storedKey(*event);
    if (!m_capture.isCapturing() || !key) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (*key == KeyCode::capsLock) {
        m_capture.flagsChanged(*key, heldFlags() | ModifierFlag::capsLock);
    } else if (Keyboard::isModifierKey(*key)) {
        if (event->isAutoRepeat() || !m_heldModifiers.insert(*key).second)
            return;
        m_capture.flagsChanged(*key, heldFlags());
    } else {
        m_capture.keyDown(*key, heldFlags());
    }
}

void ShortcutCaptureView::keyReleaseEvent(QKeyEvent* event)
{
    const std::optional<VirtualKey> key = storedKey(*event);
    if (!key || !Keyboard::isModifierKey(*key) || *key == KeyCode::capsLock || event->isAutoRepeat()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // A release is forgotten even when not listening, so a key held across the start is not stuck.
    if (m_heldModifiers.erase(*key) == 0 || !m_capture.isCapturing()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    m_capture.flagsChanged(*key, heldFlags());
}

} // namespace TavrinMac
