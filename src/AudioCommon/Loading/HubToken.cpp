#include "AudioCommon/Loading/HubToken.h"

#include "AudioCommon/AudioLog.h"
#include "Platform/Foundation/Paths.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace AudioCommon::HubToken {

namespace fs = std::filesystem;

namespace {

    constexpr std::size_t longestToken = 1024;

    std::optional<std::string> variable(const char* name)
    {
        const char* value = std::getenv(name);
        if (!value || std::string_view(value).find_first_not_of(" \t\r\n") == std::string_view::npos)
            return std::nullopt;
        return std::string(value);
    }

    std::string trimmed(const std::string& text)
    {
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return {};
        return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    }

    std::optional<Found> checked(std::string value, std::string source)
    {
        value = trimmed(value);
        if (value.empty())
            return std::nullopt;
        const bool visible = std::all_of(value.begin(), value.end(), [](char c) { return c > 0x20 && c < 0x7F; });
        if (value.size() > longestToken || !visible) {
            AudioLog::download().warning("Ignoring the model-hub access token in " + source + ": it is not a token");
            return std::nullopt;
        }
        return Found { std::move(value), std::move(source) };
    }

} // namespace

fs::path file()
{
    if (auto path = variable("HF_TOKEN_PATH"))
        return *path;
    if (auto home = variable("HF_HOME"))
        return fs::path(*home) / "token";
    return Platform::Foundation::Paths::cacheHome() / "huggingface" / "token";
}

std::optional<Found> find()
{
    if (auto value = variable("HF_TOKEN"))
        return checked(*value, "the HF_TOKEN variable");
    const fs::path path = file();
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream stream(path, std::ios::binary);
    // Enough for a token with white space around it; anything longer is no token.
    std::string text(4 * longestToken, '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (stream.bad())
        return std::nullopt;
    text.resize(static_cast<std::size_t>(stream.gcount()));
    return checked(std::move(text), path.string());
}

} // namespace AudioCommon::HubToken
