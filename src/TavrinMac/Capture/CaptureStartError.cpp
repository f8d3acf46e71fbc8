// CaptureStartError.cpp - texts of the capture start failures.
#include "TavrinMac/Capture/CaptureStartError.h"

namespace TavrinMac {

const char* CaptureStartError::what() const noexcept
{
    switch (m_kind) {
    case Kind::audioSystemStalled:
        return "The audio system is not responding — recording cancelled.";
    case Kind::superseded:
        return "The recording was replaced by a newer start or stop.";
    }
    return "";
}

} // namespace TavrinMac
