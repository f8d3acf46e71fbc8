// FocusedInputKind.h - what kind of text input has the keyboard focus in the paste target.
#pragma once

namespace TavrinMac {

enum class FocusedInputKind {
    singleLine,
    multiLine,
    // No focused text input, or it cannot be determined.
    none,
};

} // namespace TavrinMac
