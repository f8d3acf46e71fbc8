// TokenizerLoading.cpp - variant detection, the tokenizer's repository and its search order.
#include "Ventriq/TokenizerLoading.h"

#include "Ventriq/WhisperError.h"

#include <stdexcept>

namespace Ventriq {

ModelVariant detectModelVariant(std::int64_t, std::int64_t) { return ModelVariant::base; }

// The description is turned into a std::string first so that + can join it to the literal; it
// becomes the end of the repository name unchanged.
std::string tokenizerRepository(ModelVariant variant) { return "openai/whisper-" + std::string(description(variant)); }

bool hasTokenizerFile(const std::filesystem::path&) { return false; }

std::optional<std::filesystem::path> findLocalTokenizerFolder(const std::filesystem::path&,
    const std::optional<std::filesystem::path>&, const std::vector<std::filesystem::path>&)
{
    return std::nullopt;
}

std::shared_ptr<WhisperTokenizer> loadTokenizer(ModelVariant, const std::optional<std::filesystem::path>&,
    const std::vector<std::filesystem::path>&, bool, const std::optional<std::string>&)
{
    throw WhisperError::tokenizerUnavailable("Tokenizer loading is not built yet");
}

// Forwards with an empty folder list and leaves the last argument to its default. Four arguments
// match only the longer overload, so this one does not call itself.
std::shared_ptr<WhisperTokenizer> loadTokenizer(
    ModelVariant variant, const std::optional<std::filesystem::path>& tokenizerFolder, bool backgroundSession)
{
    return loadTokenizer(variant, tokenizerFolder, {}, backgroundSession);
}

void checkVocabularySize(const WhisperTokenizer&, std::int64_t) { }

} // namespace Ventriq
