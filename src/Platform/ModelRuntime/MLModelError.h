// MLModelError.h - failure of the model runtime: loading a compiled model, checking features, predicting.
#pragma once

#include <stdexcept>
#include <string>

namespace Platform::ModelRuntime {

class MLModelError : public std::runtime_error {
public:
    enum class Kind {
        // A prediction failed inside the network, or a value could not be built.
        generic,
        // A feature is missing, has the wrong name, type or shape, or a provider was refused.
        featureType,
        // A file or folder of the compiled model is missing or unreadable.
        io,
        // model.json is malformed or has an unknown format version.
        invalidModel,
        // model.json names an architecture that no native network is registered for.
        unsupportedArchitecture,
    };

    MLModelError(Kind kind, const std::string& message)
        : std::runtime_error(message)
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace Platform::ModelRuntime
