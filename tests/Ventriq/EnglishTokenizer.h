// EnglishTokenizer.h - the real English-only Whisper tokenizer of the shared fixtures, loaded once per test run.
#pragma once

#include "AudioCommon/Tokenizers/PretrainedTokenizer.h"
#include "Support/WavFile.h"
#include "Ventriq/Tokenizer/WhisperTokenizerWrapper.h"

#include <memory>

namespace Tavrin::Testing {

// " Hello", ",", " world", ".", " there", " yes" in that vocabulary.
inline constexpr std::int64_t helloToken = 18435;
inline constexpr std::int64_t commaToken = 11;
inline constexpr std::int64_t worldToken = 995;
inline constexpr std::int64_t fullStopToken = 13;
inline constexpr std::int64_t thereToken = 612;
inline constexpr std::int64_t yesToken = 3763;

inline const Ventriq::WhisperTokenizer& englishTokenizer()
{
    static const auto tokenizer = std::make_shared<Ventriq::WhisperTokenizerWrapper>(
        AudioCommon::PretrainedTokenizer::fromFolder(Tavrin::Testing::fixturePath("whisper/tokenizer-en")));
    return *tokenizer;
}

// The timestamp token k x 0.02 s into a window.
inline std::int64_t englishTimestamp(std::int64_t k) { return englishTokenizer().specialTokens().timeTokenBegin + k; }

} // namespace Tavrin::Testing
