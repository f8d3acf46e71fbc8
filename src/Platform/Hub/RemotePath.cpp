#include "Platform/Hub/RemotePath.h"

#include "Platform/Http/PercentEncoding.h"

#include <cstdio>
#include <string>

namespace Platform::Hub::RemotePath {

namespace {

    bool hasSafeComponents(std::string_view path)
    {
        if (path.empty() || path.front() == '/')
            return false;
        for (char ch : path) {
            auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c == 0x7F || c == '\\')
                return false;
        }
        std::size_t start = 0;
        while (true) {
            std::size_t end = path.find('/', start);
            std::string_view component
                = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (component.empty() || component == "." || component == "..")
                return false;
            if (end == std::string_view::npos)
                return true;
            start = end + 1;
        }
    }

} // namespace

bool isSafe(std::string_view remotePath)
{
    return hasSafeComponents(remotePath) && hasSafeComponents(Http::percentDecodeLenient(remotePath));
}

bool isInside(const std::filesystem::path& folder, const std::filesystem::path& inner)
{
    auto base = folder.lexically_normal();
    auto target = inner.lexically_normal();
    auto relative = target.lexically_relative(base);
    if (relative.empty() || relative == ".")
        return false;
    auto first = *relative.begin();
    return first != ".." && !relative.is_absolute();
}

std::optional<std::filesystem::path> join(const std::filesystem::path& folder, std::string_view remotePath)
{
    if (!isSafe(remotePath))
        return std::nullopt;
    auto target = (folder / std::filesystem::path(std::string(remotePath))).lexically_normal();
    if (!isInside(folder, target))
        return std::nullopt;
    return target;
}

std::string printable(std::string_view remotePath)
{
    std::string result;
    for (char ch : remotePath) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            result += escaped;
        } else {
            result += ch;
        }
    }
    return result;
}

std::optional<std::string> nextPageLink(const std::optional<std::string>& linkHeader)
{
    if (!linkHeader)
        return std::nullopt;
    std::string_view text = *linkHeader;
    std::size_t position = 0;
    while (true) {
        auto open = text.find('<', position);
        if (open == std::string_view::npos)
            return std::nullopt;
        auto close = text.find('>', open);
        if (close == std::string_view::npos)
            return std::nullopt;
        auto paramsEnd = text.find('<', close);
        std::string_view params
            = text.substr(close + 1, paramsEnd == std::string_view::npos ? paramsEnd : paramsEnd - close - 1);
        if (params.find("rel=\"next\"") != std::string_view::npos || params.find("rel=next") != std::string_view::npos)
            return std::string(text.substr(open + 1, close - open - 1));
        position = close + 1;
    }
}

} // namespace Platform::Hub::RemotePath
