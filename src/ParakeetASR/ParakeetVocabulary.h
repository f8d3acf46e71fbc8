// ParakeetVocabulary.h - token ids to subword pieces (vocab.json), and ids to text.
//
// Pieces that start a word begin with "▁" (U+2581). A plain value; safe to read from several threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ParakeetASR {

struct ParakeetVocabulary {
    std::unordered_map<std::int64_t, std::string> idToToken;

    // Reads vocab.json: a JSON object of strings whose member names are decimal ids (an optional "+" or
    // "-", then ASCII digits, within 64 bits); members with other names are skipped. Of two names for
    // one id, one value survives (which one is not defined). Throws std::filesystem::filesystem_error
    // when the file cannot be read and the JSON reader's error (nlohmann::json::exception) for anything
    // but an object of strings.
    static ParakeetVocabulary load(const std::filesystem::path& url);
    // The same for the text of such a file.
    static ParakeetVocabulary parse(std::string_view json);

    // The text of `ids`: unknown ids skipped, every "▁" a space, pieces joined, horizontal whitespace
    // (spaces of every kind and tabs, not line breaks) trimmed at both ends. Never fails.
    std::string decode(std::span<const std::int64_t> ids) const;
};

} // namespace ParakeetASR
