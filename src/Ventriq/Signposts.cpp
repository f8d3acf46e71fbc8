// Signposts.cpp - shared signposters over the platform's log signposter.
#include "Ventriq/Signposts.h"

namespace Ventriq {

using Platform::Foundation::LogSignposter;
using Platform::Foundation::Signposter;

// Hands out three shared signposters, each a static built on first call, which C++ makes
// thread-safe, and opens and closes named intervals on the one passed in. The caller keeps the
// state from beginSignpostInterval, as its id is what endSignpostInterval closes.
Signposter& featureExtractionSignposter()
{
    static LogSignposter signposter("org.tavrin.ventriq", "FeatureExtractor");
    return signposter;
}

Signposter& encodingSignposter()
{
    static LogSignposter signposter("org.tavrin.ventriq", "AudioEncoding");
    return signposter;
}

Signposter& transcriptionSignposter()
{
    static LogSignposter signposter("org.tavrin.ventriq", "TranscribeTask");
    return signposter;
}

SignpostIntervalState beginSignpostInterval(std::string_view name, Signposter* signposter)
{
    SignpostIntervalState state;
    // A null signposter is accepted: no interval begins and the id keeps its initial value.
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
