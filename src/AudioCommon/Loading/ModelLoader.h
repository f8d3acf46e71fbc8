// ModelLoader.h - loads the models of a speech pipeline in one call, with one overall progress figure.
//
// Group-0 models load concurrently as child tasks on the awaiting task's loop; the others follow one at a
// time, in list order. The progress callback receives (fraction 0..1, message); it is called from the loop
// and from whatever threads the models report their own progress on, possibly at the same time, so it must
// be safe for that. Progress starts at the completed share and ends at exactly 1.0 with "Ready"; with
// concurrent loads the figures need not rise monotonically.
#pragma once

#include "AudioCommon/Loading/ModelSet.h"
#include "AudioCommon/Loading/ModelSpec.h"

#include <vector>

namespace AudioCommon {

class ModelLoader {
public:
    // Loads every spec and sorts the models by role (a later model of a role replaces an earlier one;
    // models of no known role are dropped). An empty list, or weights that do not sum above 0, give an
    // empty set at once, without loading, progress or log. The first failure ends the whole load with that
    // error: the other group-0 loads are cancelled and awaited, no later spec starts, the models already
    // loaded are dropped and no "Ready" is reported. Cancelling the awaiting task cancels the group-0 loads.
    // Must run in a task; the loop must outlive it.
    static Platform::Async::Task<ModelSet> loadAll(std::vector<ModelSpec> specs, ModelSpec::Progress progress);
};

} // namespace AudioCommon
