// CompiledModelTool.h - the command line shared by the tools that write one compiled model folder from a
// model.safetensors.
#pragma once

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

namespace Tools {

using MakeCompiledModel = void (*)(const std::filesystem::path& weights, const std::filesystem::path& destination);

// Runs `<tool> <model.safetensors> <destination folder>`: writes <destination folder>/<folderName> with
// `make` and prints its path. Returns the exit code: 2 for a wrong command line, 1 when `make` fails.
inline int runCompiledModelTool(
    int argc, char** argv, const char* toolName, std::string_view folderName, MakeCompiledModel make)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <model.safetensors> <destination folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path weights = argv[1];
    const std::filesystem::path destination = std::filesystem::path(argv[2]) / folderName;
    try {
        make(weights, destination);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", toolName, error.what());
        return 1;
    }
    std::printf("%s\n", destination.c_str());
    return 0;
}

} // namespace Tools
