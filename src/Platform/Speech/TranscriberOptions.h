// TranscriberOptions.h - what a transcriber is created with: its locale and what it reports.
//
// The defaults are the progressive preset with audio time ranges, which the streaming engine uses.
#pragma once

#include <string>

namespace Platform::Speech {

struct TranscriberOptions {
    // A locale identifier of supportedLocales(), e.g. "en_US".
    std::string locale;
    // Volatile hypotheses while an utterance is being spoken, not only final results.
    bool reportsVolatileResults = true;
    // Runs carry the audio time range they were recognised from.
    bool reportsAudioTimeRanges = true;
};

} // namespace Platform::Speech
