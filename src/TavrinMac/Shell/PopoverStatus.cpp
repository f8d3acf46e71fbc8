// PopoverStatus.cpp - status-area content per state and the elapsed-time text.
#include "TavrinMac/Shell/PopoverStatus.h"

#include "TavrinMac/Shell/ShellNumbers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace TavrinMac {

using StateKind = RecordingState::Kind;

PopoverStatus PopoverStatus::forState(const RecordingState& state, const std::optional<std::string>& newestTranscript)
{
    PopoverStatus status;
    switch (state.kind()) {
    case StateKind::recording:
        status.kind = PopoverStatus::Kind::recordingRow;
        break;
    case StateKind::processing:
        status.kind = PopoverStatus::Kind::transcribingRow;
        break;
    case StateKind::done:
        status.kind = PopoverStatus::Kind::lastTranscript;
        status.transcript = state.text();
        break;
    case StateKind::error:
        status.kind = PopoverStatus::Kind::errorBlock;
        status.errorMessage = state.error()->message();
        status.showsModelCatalogButton = state.error()->kind() == RecordingError::Kind::modelMissing;
        break;
    case StateKind::idle:
        if (newestTranscript) {
            status.kind = PopoverStatus::Kind::lastTranscript;
            status.transcript = *newestTranscript;
        }
        break;
    }
    return status;
}

std::string PopoverStatus::formatElapsed(double seconds)
{
    // Ten million minutes still fit the int the format takes.
    constexpr double cap = 600'000'000;
    const auto whole = static_cast<std::int64_t>(std::trunc(ShellNumbers::clamped(seconds, cap)));
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(whole / 60), static_cast<int>(whole % 60));
    return text;
}

} // namespace TavrinMac
