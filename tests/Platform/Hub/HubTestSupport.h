// HubTestSupport.h - temporary folders and file helpers shared by the hub tests.
#pragma once

#include "Support/TemporaryFolder.h"
#include "Support/Files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace Tavrin::Testing {

namespace fs = std::filesystem;

using TempDir = Tavrin::Testing::TemporaryFolder;

using Tavrin::Testing::fileText;

inline void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Every regular file and link below `root`, relative, "/"-separated.
inline std::set<std::string> filesBelow(const fs::path& root)
{
    std::set<std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory() || entry.is_symlink())
            files.insert(entry.path().lexically_relative(root).generic_string());
    }
    return files;
}

} // namespace Tavrin::Testing
