// TranscriptionState.h - the coarse stage a transcription is in, as reported to the host.
#pragma once

#include <string_view>

namespace Ventriq {

enum class TranscriptionState {
    convertingAudio,
    transcribing,
    finished,
};

// "Converting Audio", "Transcribing", "Finished".
std::string_view description(TranscriptionState state);

} // namespace Ventriq
