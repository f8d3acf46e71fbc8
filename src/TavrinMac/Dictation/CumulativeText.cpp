#include "TavrinMac/Dictation/CumulativeText.h"

#include "AudioCommon/GraphemeClusters.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <vector>

namespace TavrinMac {

namespace {

std::string canonical(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

} // namespace

std::optional<std::string> textAfterSettledPrefix(std::string_view text, std::string_view settled)
{
    if (settled.empty())
        return std::string(text);
    const std::vector<std::string_view> settledCharacters = AudioCommon::graphemeClusters(settled);
    const std::vector<std::string_view> characters = AudioCommon::graphemeClusters(text);
    if (characters.size() < settledCharacters.size())
        return std::nullopt;
    for (std::size_t i = 0; i < settledCharacters.size(); ++i) {
        if (characters[i] != settledCharacters[i] && canonical(characters[i]) != canonical(settledCharacters[i]))
            return std::nullopt;
    }
    std::string rest;
    for (std::size_t i = settledCharacters.size(); i < characters.size(); ++i)
        rest.append(characters[i]);
    return rest;
}

} // namespace TavrinMac
