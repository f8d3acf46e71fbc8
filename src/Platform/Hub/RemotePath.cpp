#include "Platform/Hub/RemotePath.h"

#include "Platform/Http/PercentEncoding.h"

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
        std::string_view component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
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

} // namespace Platform::Hub::RemotePath
