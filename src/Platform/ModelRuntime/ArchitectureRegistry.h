// ArchitectureRegistry.h - the process-wide table from architecture ids to native network factories.
//
// Thread-safe. Modules register their architectures before loading models that use them.
#pragma once

#include "Platform/ModelRuntime/NativeNetwork.h"

#include <string>
#include <string_view>

namespace Platform::ModelRuntime {

// Makes `factory` build the networks of models whose model.json names `architecture`; replaces an
// earlier registration of the same id. The id must not be empty and the factory must be set.
void registerArchitecture(std::string architecture, NativeNetworkFactory factory);

// Removes a registration; does nothing when there is none.
void unregisterArchitecture(std::string_view architecture);

// The factory registered for an id, or an empty function.
NativeNetworkFactory architectureFactory(std::string_view architecture);

} // namespace Platform::ModelRuntime
