// WAVDecoderFuzzer.cpp - feeds arbitrary bytes to the WAV reader: it must refuse or read, never crash,
// read out of bounds or allocate beyond what the bytes describe.
#include "AudioCommon/Audio/AudioLoadError.h"
#include "AudioCommon/Audio/WAVDecoder.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const auto result = AudioCommon::WAVDecoder::decode(std::span<const std::uint8_t>(data, size));
        // Every sample came from inside the data chunk.
        if (result.firstChannel.size() > size)
            __builtin_trap();
    } catch (const AudioCommon::AudioLoadError&) {
    }
    return 0;
}
