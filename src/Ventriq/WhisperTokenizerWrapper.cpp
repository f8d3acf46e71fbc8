// WhisperTokenizerWrapper.cpp - special-token lookup and word splitting.
#include "Ventriq/WhisperTokenizerWrapper.h"

#include <utility>

namespace Ventriq {

// Both arguments are taken by value and moved into the members, so a caller that passes
// temporaries pays for no copy. The tokenizer is shared and read-only here. It must not be null,
// because the constructor does not check it and vocabularySize() dereferences it.
WhisperTokenizerWrapper::WhisperTokenizerWrapper(
    std::shared_ptr<const AudioCommon::Tokenizer> tokenizer, std::optional<std::filesystem::path> tokenizerFolder)
    : m_tokenizer(std::move(tokenizer))
    , m_tokenizerFolder(std::move(tokenizerFolder))
{
}

std::vector<std::int64_t> WhisperTokenizerWrapper::encode(const std::string&) const { return {}; }
std::string WhisperTokenizerWrapper::decode(const std::vector<std::int64_t>&) const { return {}; }
std::optional<std::int64_t> WhisperTokenizerWrapper::tokenId(std::string_view) const { return std::nullopt; }
std::optional<std::string> WhisperTokenizerWrapper::tokenText(std::int64_t) const { return std::nullopt; }
WhisperTokenizer::WordsAndTokens WhisperTokenizerWrapper::splitIntoWords(const std::vector<std::int64_t>&) const
{
    return {};
}
// Forwards to the shared tokenizer on each call, so the count follows that object and is not
// cached here.
std::int64_t WhisperTokenizerWrapper::vocabularySize() const { return m_tokenizer->vocabularySize(); }
WhisperTokenizer::WordsAndTokens WhisperTokenizerWrapper::groupTokensByUnicode(const std::vector<std::int64_t>&) const
{
    return {};
}
WhisperTokenizer::WordsAndTokens WhisperTokenizerWrapper::groupTokensBySpaces(const std::vector<std::int64_t>&) const
{
    return {};
}

} // namespace Ventriq
