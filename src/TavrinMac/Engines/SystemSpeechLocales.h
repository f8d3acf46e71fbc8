// SystemSpeechLocales.h - reads the system speech service's locale list as the engine manager expects it.
#pragma once

#include "Platform/Async/Task.h"
#include "Platform/Speech/SpeechService.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TavrinMac {

// A reader for EngineManager::Dependencies::systemSpeechLocales over `service` (shared with the
// system engine). Each call asks the service once and gives its locale identifiers. Main thread.
std::function<Platform::Async::Task<std::vector<std::string>>()> systemSpeechLocaleReader(
    std::shared_ptr<Platform::Speech::SpeechService> service);

} // namespace TavrinMac
