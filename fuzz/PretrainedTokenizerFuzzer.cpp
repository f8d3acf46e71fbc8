// PretrainedTokenizerFuzzer.cpp - arbitrary bytes as a tokenizer folder: up to the first NUL the
// tokenizer.json, after it (when there is one) the tokenizer_config.json. Refused with TokenizerError or
// read; a tokenizer that was read encodes and decodes any text and any ids without failing.
#include "AudioCommon/Tokenizers/PretrainedTokenizer.h"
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
    const auto& folder = FuzzScratch::folder("tokenizer");
    const auto parts = FuzzScratch::parts(std::string_view(reinterpret_cast<const char*>(data), size), 2);
    std::error_code ignored;
    std::filesystem::remove(folder / "tokenizer_config.json", ignored);
    if (!FuzzScratch::write(folder / "tokenizer.json", parts[0])
        || (parts.size() > 1 && !FuzzScratch::write(folder / "tokenizer_config.json", parts[1])))
        return 0;

    std::shared_ptr<AudioCommon::PretrainedTokenizer> tokenizer;
    try {
        tokenizer = AudioCommon::PretrainedTokenizer::fromFolder(folder);
    } catch (const AudioCommon::TokenizerError&) {
        return 0;
    }
    const std::int64_t vocabulary = tokenizer->vocabularySize();
    if (vocabulary < 0)
        __builtin_trap();
    for (const std::string& text :
        std::vector<std::string> { "Hello world, it's 2 o'clock.\n", "  caf\xC3\xA9 \xF0\x9F\x8E\x99 <|endoftext|>",
            "\xFF\xFE broken \xC3", std::string(parts[0].substr(0, 64)) }) {
        const std::vector<int> ids = tokenizer->encode(text);
        for (int id : ids) {
            if (id < 0 || id >= vocabulary || !tokenizer->tokenText(id))
                __builtin_trap();
        }
        (void)tokenizer->decode(ids);
    }
    std::vector<int> every { -1, 0, static_cast<int>(vocabulary), 2147483647 };
    for (int id = 0; id < vocabulary && id < 256; ++id)
        every.push_back(id);
    (void)tokenizer->decode(every);
    return 0;
}
