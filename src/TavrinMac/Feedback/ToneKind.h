// ToneKind.h - the feedback tones of the application.
#pragma once

namespace TavrinMac {

// The session plays start, stop and done; key is the keyboard click of the settings.
enum class ToneKind { key, start, stop, done };

} // namespace TavrinMac
