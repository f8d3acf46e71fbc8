// X11KeyInjector.h - synthetic key events through XTest.
//
// Keys are sent by keysym (resolved in the server's current keymap), so Ctrl+V means the key that
// types "v" in the active layout. Owns a display connection used only from the main thread.
#pragma once

#include "Platform/Desktop/Paste/KeyInjector.h"

#include <string>

typedef struct _XDisplay Display;

namespace Platform::Desktop {

class X11KeyInjector final : public KeyInjector {
public:
    // `displayName` empty: $DISPLAY. The connection is opened at the first post.
    explicit X11KeyInjector(std::string displayName = {});
    ~X11KeyInjector() override;

    bool postKey(VirtualKey key, KeyDirection direction) override;

    // True when the display has the XTest extension.
    static bool isSupported(const std::string& displayName = {});

private:
    bool ensureDisplay();

    std::string m_displayName;
    Display* m_display = nullptr;
};

} // namespace Platform::Desktop
