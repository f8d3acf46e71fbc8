#include "TavrinMac/Dictation/CumulativeText.h"

#include "AudioCommon/Tokenizers/GraphemeClusters.h"
#include "Platform/Text/Normalization.h"

#include <vector>

namespace TavrinMac {

std::optional<std::string> textAfterSettledPrefix(std::string_view text, std::string_view settled)
{
    if (settled.empty())
        return std::string(text);
    const std::vector<std::string_view> settledCharacters = AudioCommon::graphemeClusters(settled);
    const std::vector<std::string_view> characters = AudioCommon::graphemeClusters(text);
    if (characters.size() < settledCharacters.size())
        return std::nullopt;
    for (std::size_t i = 0; i < settledCharacters.size(); ++i) {
        if (characters[i] != settledCharacters[i]
            && Platform::Text::normalizedNFC(characters[i]) != Platform::Text::normalizedNFC(settledCharacters[i]))
            return std::nullopt;
    }
    std::string rest;
    for (std::size_t i = settledCharacters.size(); i < characters.size(); ++i)
        rest.append(characters[i]);
    return rest;
}

} // namespace TavrinMac
