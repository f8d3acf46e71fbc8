// WavTestFile.h - reads the 16-bit PCM WAV fixtures into AudioPCMBuffers for the audio tests.
#pragma once

#include "Platform/Audio/AudioPCMBuffer.h"

#include <memory>
#include <string>
#include <vector>

namespace Platform::Audio::Testing {

// The whole file as one float32 planar buffer; stops the test program when the file is unreadable.
std::unique_ptr<AudioPCMBuffer> readWavFile(const std::string& path);

// The fixture folder's file, e.g. fixturePath("speech/dictation-16k.wav").
std::string fixturePath(const std::string& relative);

// Splits `source` into buffers of at most `frames` frames each, in order.
std::vector<std::unique_ptr<AudioPCMBuffer>> sliceBuffer(const AudioPCMBuffer& source,
                                                         AudioPCMBuffer::FrameCount frames);

} // namespace Platform::Audio::Testing
