// Signposts.h - the engine's three signposters and the begin / end of one interval.
//
// Intervals mark feature extraction ("ExtractAudioFeatures"), encoding ("EncodeAudio") and
// transcription ("TranscribeAudio" for a whole call, "Decode" for one window's decoding); they are
// for profiling only. The signposters (subsystem "org.tavrin.ventriq", categories
// "FeatureExtractor", "AudioEncoding", "TranscribeTask") are made once on first use and shared by
// every thread; a null signposter means signposts are off, and nothing is emitted. An interval state
// belongs to the task that began it.
#pragma once

#include "Platform/Foundation/Signposter.h"

#include <string_view>

namespace Ventriq {

struct SignpostIntervalState {
    Platform::Foundation::Signposter::IntervalID id = 0;
    bool isOpen = false;
};

Platform::Foundation::Signposter& featureExtractionSignposter();
Platform::Foundation::Signposter& encodingSignposter();
Platform::Foundation::Signposter& transcriptionSignposter();

// Begins `name` on `signposter` and answers the open state.
SignpostIntervalState beginSignpostInterval(std::string_view name, Platform::Foundation::Signposter* signposter);
// Ends the interval and marks the state ended; ending it again emits a second end event.
void endSignpostInterval(
    std::string_view name, SignpostIntervalState& state, Platform::Foundation::Signposter* signposter);

} // namespace Ventriq
