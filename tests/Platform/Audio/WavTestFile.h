// WavTestFile.h - the 16-bit PCM WAV fixtures as AudioPCMBuffers, for the audio and capture tests.
#pragma once

#include "Platform/Audio/AudioPCMBuffer.h"
#include "Support/WavFile.h"

#include <memory>
#include <string>
#include <vector>

namespace Platform::Audio::Testing {

// The whole file as one float32 planar buffer; stops the test program when the file is unreadable.
std::unique_ptr<AudioPCMBuffer> readWavFile(const std::string& path);

using Tavrin::Testing::fixturePath;

// Splits `source` into buffers of at most `frames` frames each, in order.
std::vector<std::unique_ptr<AudioPCMBuffer>> sliceBuffer(
    const AudioPCMBuffer& source, AudioPCMBuffer::FrameCount frames);

} // namespace Platform::Audio::Testing
