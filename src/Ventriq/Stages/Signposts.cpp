// Signposts.cpp - shared signposters over the platform's log signposter.
#include "Ventriq/Stages/Signposts.h"

namespace Ventriq {

// The signposters are never destroyed: work still running on another thread at exit may end an interval.

using Platform::Foundation::LogSignposter;
using Platform::Foundation::Signposter;

Signposter& featureExtractionSignposter()
{
    static auto* signposter = new LogSignposter("org.tavrin.ventriq", "FeatureExtractor");
    return *signposter;
}

Signposter& encodingSignposter()
{
    static auto* signposter = new LogSignposter("org.tavrin.ventriq", "AudioEncoding");
    return *signposter;
}

Signposter& transcriptionSignposter()
{
    static auto* signposter = new LogSignposter("org.tavrin.ventriq", "TranscribeTask");
    return *signposter;
}

SignpostIntervalState beginSignpostInterval(std::string_view name, Signposter* signposter)
{
    SignpostIntervalState state;
    if (signposter)
        state.id = signposter->beginInterval(name);
    state.isOpen = true;
    return state;
}

void endSignpostInterval(std::string_view name, SignpostIntervalState& state, Signposter* signposter)
{
    if (!signposter)
        return;
    state.isOpen = false;
    signposter->endInterval(name, state.id);
}

} // namespace Ventriq
