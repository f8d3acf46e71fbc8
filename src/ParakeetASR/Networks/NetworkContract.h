// NetworkContract.h - checks the features a compiled Parakeet network declares in model.json against
// what the network computes. Failures are MLModelError (InvalidModel) naming the feature. One thread.
#pragma once

#include "Platform/ModelRuntime/MLModelDescription.h"

#include <filesystem>
#include <set>
#include <string>

namespace Platform::ModelRuntime {
struct NativeNetworkContext;
}

namespace ParakeetASR::Networks {

class NetworkContract {
public:
    // The context must list exactly one weight file.
    explicit NetworkContract(const Platform::ModelRuntime::NativeNetworkContext& context);

    // The declared input of this name, element type and rank.
    const Platform::ModelRuntime::MLFeatureDescription& input(
        const std::string& name, Platform::ModelRuntime::MLMultiArrayDataType dataType, std::size_t rank);
    // The declared output of this name and rank (any element type: the runtime converts).
    const Platform::ModelRuntime::MLFeatureDescription& output(const std::string& name, std::size_t rank);
    // Fails when the model declares a feature that was never asked for.
    void requireNoOthers() const;

    const std::filesystem::path& weightFile() const { return m_weightFile; }

    [[noreturn]] void fail(const std::string& problem) const;

private:
    Platform::ModelRuntime::MLModelDescription m_description;
    std::filesystem::path m_weightFile;
    std::set<std::string> m_asked;
};

} // namespace ParakeetASR::Networks
