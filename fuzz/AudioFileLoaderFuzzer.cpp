// AudioFileLoaderFuzzer.cpp - arbitrary bytes as an audio file (our WAV reader, or libsndfile for any
// other format), loaded at 16 kHz and through the small WAV reader: refused or read, never a crash.
#include "AudioCommon/Audio/AudioFileLoader.h"
#include "AudioCommon/Audio/AudioLoadError.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path scratchFile()
{
    static const std::filesystem::path path
        = std::filesystem::temp_directory_path() / ("tavrin-fuzz-audio-" + std::to_string(::getpid()));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path path = scratchFile();
    // A new file each time: rewriting a truncated one makes the file system flush it on close.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    try {
        AudioCommon::AudioFileLoader::load(path, 16000);
    } catch (const AudioCommon::AudioLoadError&) {
    }
    try {
        AudioCommon::AudioFileLoader::loadWAV(path);
    } catch (const AudioCommon::AudioLoadError&) {
    }
    return 0;
}
