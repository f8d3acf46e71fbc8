// TranscriptionState.cpp - texts of the transcription states.
#include "Ventriq/Results/TranscriptionState.h"

namespace Ventriq {

std::string_view description(TranscriptionState state)
{
    switch (state) {
    case TranscriptionState::convertingAudio:
        return "Converting Audio";
    case TranscriptionState::transcribing:
        return "Transcribing";
    case TranscriptionState::finished:
        return "Finished";
    }
    // Reached only by a value outside the three enumerators, such as a cast integer. Without a
    // default label, compilers can warn about an unhandled new state.
    return "";
}

} // namespace Ventriq
