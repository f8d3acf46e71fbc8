// DecodingOptions.h - every per-call setting of a Whisper transcription. A plain value; any thread.
//
// Built from Arguments, whose members mirror the fields in order with their defaults; three of them
// are optional where the field is not, and an absent one gets its rule: `detectLanguage` becomes the
// opposite of `usePrefillPrompt`, `supressTokens` an empty list, `concurrentWorkerCount` 16. A value
// the caller gives is stored as given. Use designated initialisers:
// `DecodingOptions({ .language = "de", .topK = 3 })`.
//
// JSON form: one object keyed by the field names ("supressTokens" with one "p"), in field order. The
// non-optional fields are always written and required when decoding; an optional field is written
// only when present and read only when its key is present and not null. Decoding applies none of the
// initialiser's rules or defaults: a missing threshold stays absent (its test off).
#pragma once

#include "Ventriq/Results/ChunkingStrategy.h"
#include "Ventriq/Results/DecodingTask.h"

#include "CorvaneCore/JsonCoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Ventriq {

struct DecodingOptions {
    struct Arguments {
        bool verbose = false;
        DecodingTask task = DecodingTask::transcribe;
        std::optional<std::string> language {};
        float temperature = 0.0f;
        float temperatureIncrementOnFallback = 0.2f;
        std::int64_t temperatureFallbackCount = 5;
        std::int64_t sampleLength = 224;
        std::int64_t topK = 5;
        bool usePrefillPrompt = true;
        bool usePrefillCache = true;
        std::optional<bool> detectLanguage {};
        bool skipSpecialTokens = false;
        bool withoutTimestamps = false;
        bool wordTimestamps = false;
        std::optional<float> maxInitialTimestamp {};
        std::optional<std::int64_t> maxWindowSeek {};
        std::vector<float> clipTimestamps {};
        float windowClipTime = 1.0f;
        std::optional<std::vector<std::int64_t>> promptTokens {};
        std::optional<std::vector<std::int64_t>> prefixTokens {};
        bool suppressBlank = false;
        std::optional<std::vector<std::int64_t>> supressTokens {};
        std::optional<float> compressionRatioThreshold = 2.4f;
        std::optional<float> logProbThreshold = -1.0f;
        std::optional<float> firstTokenLogProbThreshold = -1.5f;
        std::optional<float> noSpeechThreshold = 0.6f;
        std::optional<std::int64_t> concurrentWorkerCount {};
        std::optional<ChunkingStrategy> chunkingStrategy {};
    };

    DecodingOptions()
        : DecodingOptions(Arguments {})
    {
    }
    explicit DecodingOptions(Arguments arguments);

    CorvaneCore::Json toJson() const;
    // Fails with JsonCodingError: keyNotFound for a missing required key, typeMismatch for a value of
    // the wrong type, and the task's or chunking strategy's own rejections.
    static DecodingOptions fromJson(const CorvaneCore::Json& json);

    // The sample ranges [start, end) to transcribe: each clip time t (seconds) becomes the integer
    // nearest t x 16,000 (a float product; halves away from zero); no times give (0, totalSamples); an
    // odd count is closed by totalSamples; the indexes are then paired in order. Clips are neither
    // sorted nor checked against each other or the total. Throws std::domain_error for a clip time
    // whose sample index is not finite or does not fit 64 bits.
    std::vector<std::pair<std::int64_t, std::int64_t>> makeSeekClips(std::int64_t totalSamples) const;

    bool verbose;
    DecodingTask task;
    std::optional<std::string> language;
    float temperature;
    float temperatureIncrementOnFallback;
    std::int64_t temperatureFallbackCount;
    std::int64_t sampleLength;
    std::int64_t topK;
    bool usePrefillPrompt;
    bool usePrefillCache;
    bool detectLanguage;
    bool skipSpecialTokens;
    bool withoutTimestamps;
    bool wordTimestamps;
    std::optional<float> maxInitialTimestamp;
    std::optional<std::int64_t> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime;
    std::optional<std::vector<std::int64_t>> promptTokens;
    std::optional<std::vector<std::int64_t>> prefixTokens;
    bool suppressBlank;
    std::vector<std::int64_t> supressTokens;
    std::optional<float> compressionRatioThreshold;
    std::optional<float> logProbThreshold;
    std::optional<float> firstTokenLogProbThreshold;
    std::optional<float> noSpeechThreshold;
    std::int64_t concurrentWorkerCount;
    std::optional<ChunkingStrategy> chunkingStrategy;
};

} // namespace Ventriq
