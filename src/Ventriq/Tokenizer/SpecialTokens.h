// SpecialTokens.h - the ids of the Whisper control tokens, looked up by text in the loaded vocabulary. A value.
#pragma once

#include <cstdint>

namespace Ventriq {

struct SpecialTokens {
    std::int64_t endToken = 50257;
    std::int64_t englishToken = 50259;
    std::int64_t noSpeechToken = 50362;
    std::int64_t noTimestampsToken = 50363;
    // Always equal to endToken: ids from here up are control, language, task or timestamp tokens.
    std::int64_t specialTokenBegin = 50257;
    std::int64_t startOfPreviousToken = 50361;
    std::int64_t startOfTranscriptToken = 50258;
    // Timestamp tokens run from here upwards, one per 0.02 s.
    std::int64_t timeTokenBegin = 50364;
    std::int64_t transcribeToken = 50359;
    std::int64_t translateToken = 50358;
    std::int64_t whitespaceToken = 220;

    friend bool operator==(const SpecialTokens&, const SpecialTokens&) = default;
};

} // namespace Ventriq
