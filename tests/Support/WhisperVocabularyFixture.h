// WhisperVocabularyFixture.h - small tokenizer.json files in the multilingual (51865 ids) and v3 (51866 ids)
// layouts: the 256 byte tokens at their usual ids, a few merges, and every special token at its real id.
#pragma once

#include "AudioCommon/Tokenizers/ByteLevelBPE.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Tavrin::Testing {

enum class WhisperLayout { multilingual, v3 };

inline const std::vector<std::string>& whisperLanguageCodes()
{
    static const std::vector<std::string> codes { "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl",
        "ca", "nl", "ar", "sv", "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta",
        "no", "th", "ur", "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl",
        "kn", "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km",
        "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk",
        "nn", "mt", "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su" };
    return codes;
}

inline std::string whisperTokenizerJson(WhisperLayout layout)
{
    using Json = nlohmann::json;
    Json vocabulary = Json::object();
    // Printable bytes first, then the others: the space is id 220 as in the real vocabularies.
    int next = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int byte = 0; byte < 256; ++byte) {
            const bool printable
                = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || (byte >= 174 && byte <= 255);
            if (printable == (pass == 0))
                vocabulary[AudioCommon::ByteLevelBPE::byteToUnicode(static_cast<unsigned char>(byte))] = next++;
        }
    }
    const std::vector<std::pair<std::string, std::string>> merges { { "H", "e" }, { "l", "l" }, { "He", "ll" },
        { "Hell", "o" }, { "\xC4\xA0", "w" }, { "o", "r" }, { "\xC4\xA0w", "or" }, { "l", "d" },
        { "\xC4\xA0wor", "ld" } };
    Json mergeList = Json::array();
    for (const auto& [left, right] : merges) {
        if (!vocabulary.contains(left + right))
            vocabulary[left + right] = next++;
        mergeList.push_back(left + " " + right);
    }

    std::vector<std::string> specials { "<|endoftext|>", "<|startoftranscript|>" };
    std::vector<std::string> languages = whisperLanguageCodes();
    if (layout == WhisperLayout::v3)
        languages.push_back("yue");
    for (const std::string& code : languages)
        specials.push_back("<|" + code + "|>");
    for (const char* text : { "<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>" })
        specials.push_back(text);
    specials.push_back(layout == WhisperLayout::v3 ? "<|nospeech|>" : "<|nocaptions|>");
    specials.push_back("<|notimestamps|>");
    for (int step = 0; step <= 1500; ++step) {
        char text[16];
        std::snprintf(text, sizeof text, "<|%.2f|>", step * 0.02);
        specials.push_back(text);
    }
    vocabulary["<|endoftext|>"] = 50257;
    Json added = Json::array();
    for (std::size_t index = 0; index < specials.size(); ++index)
        added.push_back({ { "id", 50257 + index }, { "content", specials[index] }, { "single_word", false },
            { "lstrip", false }, { "rstrip", false }, { "normalized", false }, { "special", true } });

    Json root { { "version", "1.0" }, { "truncation", nullptr }, { "padding", nullptr }, { "added_tokens", added },
        { "normalizer", nullptr },
        { "pre_tokenizer", { { "type", "ByteLevel" }, { "add_prefix_space", false }, { "use_regex", true } } },
        { "post_processor", { { "type", "ByteLevel" }, { "trim_offsets", false } } },
        { "decoder", { { "type", "ByteLevel" } } },
        { "model", { { "type", "BPE" }, { "vocab", vocabulary }, { "merges", mergeList } } } };
    return root.dump();
}

inline void writeWhisperTokenizer(const std::filesystem::path& folder, WhisperLayout layout)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "tokenizer.json", std::ios::binary) << whisperTokenizerJson(layout);
}

} // namespace Tavrin::Testing
