// ParakeetVocabularyFuzzer.cpp - arbitrary text as a recogniser's vocab.json: refused with the JSON
// reader's error or read; the ids it holds, and ids it lacks, decode to text without failing.
#include "ParakeetASR/ParakeetVocabulary.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ParakeetASR::ParakeetVocabulary vocabulary;
    try {
        vocabulary
            = ParakeetASR::ParakeetVocabulary::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    std::vector<std::int64_t> ids { -1, 0, 1, INT64_MAX, INT64_MIN };
    for (const auto& [id, piece] : vocabulary.idToToken) {
        ids.push_back(id);
        if (ids.size() > 512)
            break;
    }
    const std::string text = vocabulary.decode(ids);
    // Trimmed at both ends.
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t'))
        __builtin_trap();
    return 0;
}
