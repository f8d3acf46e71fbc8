// FuzzScratch.h - a scratch folder per fuzzing process, and writing one input's parts into it as files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace FuzzScratch {

// <temporary folder>/tavrin-fuzz-<label>-<process id>, created on first use.
inline const std::filesystem::path& folder(const char* label)
{
    static const std::filesystem::path path = [label] {
        auto made = std::filesystem::temp_directory_path()
            / ("tavrin-fuzz-" + std::string(label) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return path;
}

// Writes `bytes` to `path` as a new file; false when it cannot be written. The old file is removed rather
// than truncated: rewriting a truncated file makes the file system flush it on close, ten times slower.
inline bool write(const std::filesystem::path& path, std::string_view bytes)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool complete = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && complete;
}

// The input cut at its NUL bytes (text files never hold one), at most `count` parts; the last takes the rest.
inline std::vector<std::string_view> parts(std::string_view input, std::size_t count)
{
    std::vector<std::string_view> result;
    while (result.size() + 1 < count) {
        const std::size_t cut = input.find('\0');
        if (cut == std::string_view::npos)
            break;
        result.push_back(input.substr(0, cut));
        input.remove_prefix(cut + 1);
    }
    result.push_back(input);
    return result;
}

} // namespace FuzzScratch
