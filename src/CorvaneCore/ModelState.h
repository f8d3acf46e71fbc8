// ModelState.h - where a set of speech models stands in its life, from download to release.
#pragma once

#include <cstdint>
#include <string_view>

namespace CorvaneCore {

enum class ModelState : std::uint8_t {
    unloading,
    unloaded,
    loading,
    loaded,
    prewarming,
    prewarmed,
    downloading,
    downloaded,
};

// The state's text: the case name capitalised, except "Specializing" and "Specialized" for the two
// prewarm states. Used inside error messages and log lines.
std::string_view description(ModelState state);
// True for the four states that name a running operation (unloading, loading, prewarming,
// downloading).
bool isTransitioning(ModelState state);

} // namespace CorvaneCore
