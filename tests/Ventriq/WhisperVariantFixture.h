// WhisperVariantFixture.h - what the whole-network facade and adapter tests run on: a variant folder made
// from the tiny random checkpoint with its tokenizer, and the dictation fixture as float samples.
#pragma once

#include "Support/WavFile.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"
#include "Ventriq/WhisperVocabularyFixture.h"

#include <filesystem>
#include <vector>

namespace Ventriq::Testing {

// Writes the variant folder of the tiny random checkpoint, with a multilingual tokenizer, at `folder`.
inline void makeTinyRandomVariant(const std::filesystem::path& folder)
{
    ::Ventriq::Networks::registerWhisperArchitectures();
    ::Ventriq::Networks::WhisperVariantFolder::make(Tavrin::Testing::fixturePath("whisper/tiny-random"), folder);
    writeWhisperTokenizer(folder, WhisperLayout::multilingual);
}

// dictation-16k.wav's samples in [-1, 1).
inline std::vector<float> dictationSamples()
{
    const auto wav = Tavrin::Testing::readWavFile(Tavrin::Testing::fixturePath("speech/dictation-16k.wav"));
    std::vector<float> samples;
    for (auto sample : wav.firstChannel())
        samples.push_back(static_cast<float>(sample) / 32768.0f);
    return samples;
}

} // namespace Ventriq::Testing
