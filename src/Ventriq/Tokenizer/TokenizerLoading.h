// TokenizerLoading.h - which Whisper model a loaded model is, where its tokenizer lives on the model hub,
// and finding the tokenizer on disk (or downloading it).
//
// loadTokenizer() blocks on the disk and the network: run it off the main thread. Every call makes its own
// hub client; nothing is shared.
#pragma once

#include "Ventriq/Models/ModelVariant.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ventriq {

// From the decoder's logits width and the audio encoder's embedding width. An unknown vocabulary size logs
// one error line and gives `base`.
ModelVariant detectModelVariant(std::int64_t vocabularySize, std::int64_t encoderWidth);
// "openai/whisper-" followed by the variant's description.
std::string tokenizerRepository(ModelVariant variant);

// Whether `folder` holds a "tokenizer.json".
bool hasTokenizerFile(const std::filesystem::path& folder);
// The first of hub location, tokenizer folder (when given) and the extra folders that holds
// "tokenizer.json", logging each check; nothing when none does.
std::optional<std::filesystem::path> findLocalTokenizerFolder(const std::filesystem::path& hubLocation,
    const std::optional<std::filesystem::path>& tokenizerFolder,
    const std::vector<std::filesystem::path>& extraSearchFolders);

// Loads the variant's tokenizer from the first local folder that holds a usable one, else downloads the
// repository's tokenizer files into the hub location under `tokenizerFolder` (a per-user default when none)
// and loads them. `endpoint` defaults to Constants::defaultModelEndpoint. Throws the hub client's errors
// (Platform::Http::UrlError, Platform::Hub::HubError) and AudioCommon::TokenizerError for a download
// that is not a usable tokenizer.
std::shared_ptr<WhisperTokenizer> loadTokenizer(ModelVariant variant,
    const std::optional<std::filesystem::path>& tokenizerFolder,
    const std::vector<std::filesystem::path>& extraSearchFolders, bool backgroundSession,
    const std::optional<std::string>& endpoint = std::nullopt);
std::shared_ptr<WhisperTokenizer> loadTokenizer(
    ModelVariant variant, const std::optional<std::filesystem::path>& tokenizerFolder, bool backgroundSession);

// Throws WhisperError::tokenizerUnavailable when the model's logits width differs from the tokenizer's
// vocabulary size: decoding with such a pair would read every id off by the difference.
void checkVocabularySize(const WhisperTokenizer& tokenizer, std::int64_t modelVocabularySize);

} // namespace Ventriq
