// Files.h - what a test's code left on disk: a file's bytes, the files below a folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

namespace Tavrin::Testing {

// The bytes of `path`; empty when it cannot be read.
inline std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file below `root`, relative to it and "/"-separated; empty when `root` does not exist.
inline std::set<std::string> regularFilesBelow(const std::filesystem::path& root)
{
    std::set<std::string> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file())
            files.insert(it->path().lexically_relative(root).generic_string());
    }
    return files;
}

} // namespace Tavrin::Testing
