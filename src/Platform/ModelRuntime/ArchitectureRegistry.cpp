// ArchitectureRegistry.cpp - a mutex-guarded map of factories.
#include "Platform/ModelRuntime/ArchitectureRegistry.h"

#include "Platform/Foundation/Invariant.h"

#include <map>
#include <mutex>

namespace Platform::ModelRuntime {

namespace {

    struct Registry {
        std::mutex mutex;
        std::map<std::string, NativeNetworkFactory, std::less<>> factories;
    };

    Registry& registry()
    {
        static Registry instance;
        return instance;
    }

} // namespace

void registerArchitecture(std::string architecture, NativeNetworkFactory factory)
{
    TAVRIN_INVARIANT(!architecture.empty(), "registerArchitecture: empty architecture id");
    TAVRIN_INVARIANT(static_cast<bool>(factory), "registerArchitecture: no factory");
    Registry& table = registry();
    std::lock_guard lock(table.mutex);
    table.factories.insert_or_assign(std::move(architecture), std::move(factory));
}

void unregisterArchitecture(std::string_view architecture)
{
    Registry& table = registry();
    std::lock_guard lock(table.mutex);
    if (auto it = table.factories.find(architecture); it != table.factories.end())
        table.factories.erase(it);
}

NativeNetworkFactory architectureFactory(std::string_view architecture)
{
    Registry& table = registry();
    std::lock_guard lock(table.mutex);
    auto it = table.factories.find(architecture);
    return it == table.factories.end() ? NativeNetworkFactory() : it->second;
}

} // namespace Platform::ModelRuntime
