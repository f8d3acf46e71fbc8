// SafetensorsError.h - failure to read or write a safetensors file; always names the file.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace Platform::Tensor {

class SafetensorsError : public std::exception {
public:
    enum class Kind { unreadable, malformed, unwritable };

    SafetensorsError(Kind kind, std::filesystem::path path, std::string reason)
        : m_kind(kind)
        , m_path(std::move(path))
        , m_reason(std::move(reason))
        , m_message((kind == Kind::unwritable          ? "Cannot write safetensors file "
                            : kind == Kind::unreadable ? "Cannot read safetensors file "
                                                       : "Malformed safetensors file ")
              + m_path.string() + ": " + m_reason)
    {
    }

    Kind kind() const { return m_kind; }
    const std::filesystem::path& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    Kind m_kind;
    std::filesystem::path m_path;
    std::string m_reason;
    std::string m_message;
};

} // namespace Platform::Tensor
