// ModelState.cpp - texts of the model states.
#include "CorvaneCore/ModelState.h"

namespace CorvaneCore {

// Gives each model state its text and separates running states from resting ones; both switches
// list every enumerator without a default, so a compiler can warn when a new state is not handled.
std::string_view description(ModelState state)
{
    switch (state) {
    case ModelState::unloading:
        return "Unloading";
    case ModelState::unloaded:
        return "Unloaded";
    case ModelState::loading:
        return "Loading";
    case ModelState::loaded:
        return "Loaded";
    case ModelState::prewarming:
        return "Specializing";
    case ModelState::prewarmed:
        return "Specialized";
    case ModelState::downloading:
        return "Downloading";
    case ModelState::downloaded:
        return "Downloaded";
    }
    // Reached only by a value that is no enumerator, such as static_cast<ModelState>(8).
    return "";
}

bool isTransitioning(ModelState state)
{
    switch (state) {
    case ModelState::unloading:
    case ModelState::loading:
    case ModelState::prewarming:
    case ModelState::downloading:
        return true;
    case ModelState::unloaded:
    case ModelState::loaded:
    case ModelState::prewarmed:
    case ModelState::downloaded:
        break;
    }
    return false;
}

} // namespace CorvaneCore
