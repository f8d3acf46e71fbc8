// TinyVocabulary.h - special-token ids of a 24-token vocabulary for filter tests.
//
// 0-9 text (2 is the blank), 10 end of text, 11 start of transcript, 12-13 languages, 14 translate,
// 15 transcribe, 16 no timestamps, 17 no speech, 18-23 timestamps 0.00 to 0.10.
#pragma once

#include "Ventriq/Tokenizer/SpecialTokens.h"

#include <cstdint>

namespace Tavrin::Testing {

inline constexpr std::int64_t tinyVocabularySize = 24;

inline Ventriq::SpecialTokens tinySpecialTokens()
{
    Ventriq::SpecialTokens tokens;
    tokens.endToken = 10;
    tokens.specialTokenBegin = 10;
    tokens.startOfTranscriptToken = 11;
    tokens.englishToken = 12;
    tokens.translateToken = 14;
    tokens.transcribeToken = 15;
    tokens.noTimestampsToken = 16;
    tokens.noSpeechToken = 17;
    tokens.startOfPreviousToken = 17;
    tokens.timeTokenBegin = 18;
    tokens.whitespaceToken = 2;
    return tokens;
}

} // namespace Tavrin::Testing
