// QtPasteboard.h - the general clipboard through QClipboard (X11 and Wayland alike).
//
// Needs a QGuiApplication; every call on the GUI thread, which must keep running its event loop
// for other applications to read what we put there. The change count grows on every change Qt
// reports: ours (once per write) and other applications' (when they take the clipboard).
#pragma once

#include "Platform/Desktop/Paste/Pasteboard.h"

#include <QMetaObject>

class QClipboard;

namespace Platform::DesktopQt {

class QtPasteboard final : public Platform::Desktop::Pasteboard {
public:
    QtPasteboard();
    ~QtPasteboard() override;
    QtPasteboard(const QtPasteboard&) = delete;
    QtPasteboard& operator=(const QtPasteboard&) = delete;

    std::int64_t changeCount() const override { return m_changeCount; }
    void clearContents() override;
    void setString(std::string_view text) override;
    std::optional<std::string> string() const override;
    // QClipboard's Selection mode, where the platform supports it (X11; Wayland with its
    // primary-selection protocol).
    void setSelectionString(std::string_view text) override;
    // The primary selection's text; none when it holds none or the platform has no such selection.
    std::optional<std::string> selectionString() const;

private:
    QClipboard* m_clipboard;
    QMetaObject::Connection m_connection;
    std::int64_t m_changeCount = 0;
};

} // namespace Platform::DesktopQt
