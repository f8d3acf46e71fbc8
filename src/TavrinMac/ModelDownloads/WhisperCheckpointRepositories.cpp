// WhisperCheckpointRepositories.cpp - the variant table and the choice of files to fetch.
#include "TavrinMac/ModelDownloads/WhisperCheckpointRepositories.h"

#include <algorithm>
#include <array>
#include <utility>

namespace TavrinMac {
namespace {

    constexpr std::string_view singleWeights = "model.safetensors";
    constexpr std::string_view shardIndex = "model.safetensors.index.json";

    // The variant the application uses comes from the turbo checkpoint; the facade's other variants carry
    // the publisher's own model names.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 12> repositories { {
        { "openai_whisper-large-v3-v20240930_turbo_632MB", "openai/whisper-large-v3-turbo" },
        { "openai_whisper-tiny", "openai/whisper-tiny" },
        { "openai_whisper-tiny.en", "openai/whisper-tiny.en" },
        { "openai_whisper-base", "openai/whisper-base" },
        { "openai_whisper-base.en", "openai/whisper-base.en" },
        { "openai_whisper-small", "openai/whisper-small" },
        { "openai_whisper-small.en", "openai/whisper-small.en" },
        { "openai_whisper-medium", "openai/whisper-medium" },
        { "openai_whisper-medium.en", "openai/whisper-medium.en" },
        { "openai_whisper-large", "openai/whisper-large" },
        { "openai_whisper-large-v2", "openai/whisper-large-v2" },
        { "openai_whisper-large-v3", "openai/whisper-large-v3" },
    } };

    constexpr std::array<std::string_view, 10> supportFiles { "config.json", "generation_config.json", "tokenizer.json",
        "tokenizer_config.json", "vocab.json", "merges.txt", "normalizer.json", "added_tokens.json",
        "special_tokens_map.json", "preprocessor_config.json" };

    bool isShard(const std::string& path)
    {
        return path.ends_with(".safetensors") && path != singleWeights && path.find('/') == std::string::npos;
    }

} // namespace

std::optional<std::string> whisperCheckpointRepository(std::string_view variant)
{
    for (const auto& [name, repository] : repositories) {
        if (name == variant)
            return std::string(repository);
    }
    return std::nullopt;
}

std::vector<RemoteFile> whisperCheckpointFiles(const std::vector<RemoteFile>& listing)
{
    auto listed = [&](std::string_view name) {
        return std::any_of(listing.begin(), listing.end(), [&](const RemoteFile& file) { return file.path == name; });
    };
    // One complete file is preferred to shards; shards count only together with their index.
    const bool single = listed(singleWeights);
    const bool sharded = !single && listed(shardIndex);
    if (!single && !sharded)
        return {};
    std::vector<RemoteFile> chosen;
    for (const RemoteFile& file : listing) {
        const bool support = std::find(supportFiles.begin(), supportFiles.end(), file.path) != supportFiles.end();
        const bool weights = single ? file.path == singleWeights : (file.path == shardIndex || isShard(file.path));
        if (support || weights)
            chosen.push_back(file);
    }
    return chosen;
}

bool isWhisperWeightFile(const RemoteFile& file) { return file.path.ends_with(".safetensors"); }

} // namespace TavrinMac
