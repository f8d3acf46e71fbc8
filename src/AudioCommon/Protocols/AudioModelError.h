// AudioModelError.h - how the speech modules' model classes report their own loading and inference failures.
//
// what() is the user-facing description. A plain value; any thread.
#pragma once

#include <exception>
#include <string>
#include <variant>

namespace AudioCommon {

class AudioModelError : public std::exception {
public:
    enum class Kind {
        modelLoadFailed,
        weightLoadingFailed,
        inferenceFailed,
        invalidConfiguration,
        voiceNotFound,
    };

    struct ModelLoadFailed {
        std::string modelId;
        std::string reason;
        std::exception_ptr underlying;
    };
    struct WeightLoadingFailed {
        std::string path;
        std::exception_ptr underlying;
    };
    struct InferenceFailed {
        std::string operation;
        std::string reason;
    };
    struct InvalidConfiguration {
        std::string model;
        std::string reason;
    };
    struct VoiceNotFound {
        std::string voice;
        std::string searchPath;
    };
    using Payload
        = std::variant<ModelLoadFailed, WeightLoadingFailed, InferenceFailed, InvalidConfiguration, VoiceNotFound>;

    // `underlying` may be null (no underlying error); its description is its what().
    static AudioModelError modelLoadFailed(
        std::string modelId, std::string reason, std::exception_ptr underlying = nullptr);
    static AudioModelError weightLoadingFailed(std::string path, std::exception_ptr underlying = nullptr);
    static AudioModelError inferenceFailed(std::string operation, std::string reason);
    static AudioModelError invalidConfiguration(std::string model, std::string reason);
    static AudioModelError voiceNotFound(std::string voice, std::string searchPath);

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }
    const Payload& payload() const { return m_payload; }
    const char* what() const noexcept override { return m_description.c_str(); }

    // The description of any error: what() of a std::exception, a fixed text otherwise.
    static std::string describe(const std::exception_ptr& error);

private:
    explicit AudioModelError(Payload payload);

    Payload m_payload;
    std::string m_description;
};

} // namespace AudioCommon
