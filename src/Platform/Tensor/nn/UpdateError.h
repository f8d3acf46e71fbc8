// UpdateError.h - a verified parameter update found a name or shape that does not fit the module.
#pragma once

#include <exception>
#include <string>

namespace Platform::Tensor::nn {

class UpdateError : public std::exception {
public:
    enum class Kind { unusedKey, missingKey, shapeMismatch };

    UpdateError(Kind kind, std::string key, std::string detail = {})
        : m_kind(kind)
        , m_key(std::move(key))
    {
        switch (m_kind) {
        case Kind::unusedKey:
            m_message = "Unknown parameter '" + m_key + "' in weight update";
            break;
        case Kind::missingKey:
            m_message = "Parameter '" + m_key + "' not set by weight update";
            break;
        case Kind::shapeMismatch:
            m_message = "Shape mismatch for parameter '" + m_key + "': " + detail;
            break;
        }
    }

    Kind kind() const { return m_kind; }
    // The dotted parameter name.
    const std::string& key() const { return m_key; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    Kind m_kind;
    std::string m_key;
    std::string m_message;
};

} // namespace Platform::Tensor::nn
