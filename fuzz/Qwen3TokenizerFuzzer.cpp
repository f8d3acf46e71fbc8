// Qwen3TokenizerFuzzer.cpp - arbitrary bytes as the three files of a byte-level tokenizer, cut at NUL bytes:
// vocab.json, then tokenizer_config.json, then merges.txt (each present when its part is). Refused with
// TokenizerError or std::runtime_error, or read; a tokenizer that was read encodes and decodes anything.
#include "AudioCommon/Tokenizers/Qwen3Tokenizer.h"
#include "AudioCommon/Tokenizers/TokenizerError.h"

#include "FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& folder = FuzzScratch::folder("qwen3");
    const auto parts = FuzzScratch::parts(std::string_view(reinterpret_cast<const char*>(data), size), 3);
    const char* names[] = { "vocab.json", "tokenizer_config.json", "merges.txt" };
    for (std::size_t i = 0; i < 3; ++i) {
        std::error_code ignored;
        std::filesystem::remove(folder / names[i], ignored);
        if (i < parts.size() && !FuzzScratch::write(folder / names[i], parts[i]))
            return 0;
    }

    AudioCommon::Qwen3Tokenizer tokenizer;
    try {
        tokenizer.load(folder / "vocab.json");
    } catch (const AudioCommon::TokenizerError&) {
        return 0;
    } catch (const std::runtime_error&) {
        return 0;
    }
    for (const std::string& text :
        std::vector<std::string> { "Hello world, it's 2 o'clock.\n", "  caf\xC3\xA9 \xF0\x9F\x8E\x99 <|im_end|>",
            "\xFF\xFE broken \xC3", std::string(parts[0].substr(0, 64)) }) {
        const std::vector<int> ids = tokenizer.encode(text);
        for (int id : ids) {
            if (!tokenizer.token(id))
                __builtin_trap();
        }
        (void)tokenizer.decode(ids);
    }
    std::vector<int> every { -1, 2147483647 };
    for (int id = 0; id < 256; ++id)
        every.push_back(id);
    (void)tokenizer.decode(every);
    return 0;
}
