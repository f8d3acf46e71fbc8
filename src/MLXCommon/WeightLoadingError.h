// WeightLoadingError.h - failures of weight loading that callers can show to the user.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace MLXCommon {

class WeightLoadingError : public std::exception {
public:
    enum class Kind { noWeightsFound, incompatibleWeights, missingRequiredWeight };

    // No safetensors file in a folder (or the expected file is missing).
    static WeightLoadingError noWeightsFound(const std::filesystem::path& location)
    {
        std::string path = location.string();
        // Shown like a folder URL's path: no trailing separator.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return WeightLoadingError(Kind::noWeightsFound, path, "No safetensors files found in: " + path);
    }
    static WeightLoadingError incompatibleWeights(const std::string& text)
    {
        return WeightLoadingError(Kind::incompatibleWeights, text, "Incompatible weights: " + text);
    }
    static WeightLoadingError missingRequiredWeight(const std::string& text)
    {
        return WeightLoadingError(Kind::missingRequiredWeight, text, "Missing required weight: " + text);
    }

    Kind kind() const { return m_kind; }
    // The folder's path for noWeightsFound, else the text.
    const std::string& payload() const { return m_payload; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    WeightLoadingError(Kind kind, std::string payload, std::string message)
        : m_kind(kind)
        , m_payload(std::move(payload))
        , m_message(std::move(message))
    {
    }

    Kind m_kind;
    std::string m_payload;
    std::string m_message;
};

} // namespace MLXCommon
