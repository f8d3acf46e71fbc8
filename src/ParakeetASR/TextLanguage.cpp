// TextLanguage.cpp - dominant-language recognition through CLD2.
#include "ParakeetASR/TextLanguage.h"

#include <cld2/public/compact_lang_det.h>

#include <climits>

namespace ParakeetASR {

std::optional<std::string> textLanguageName(std::string_view text)
{
    if (text.empty() || text.size() > std::size_t(INT_MAX))
        return std::nullopt;
    CLD2::Language top3[3];
    int percent3[3];
    double scores3[3];
    int textBytes = 0;
    bool reliable = false;
    int validPrefix = 0;
    const CLD2::Language language = CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), static_cast<int>(text.size()),
        true, nullptr, 0, top3, percent3, scores3, nullptr, &textBytes, &reliable, &validPrefix);
    switch (language) {
    case CLD2::UNKNOWN_LANGUAGE:
    case CLD2::TG_UNKNOWN_LANGUAGE:
        return std::nullopt;
    case CLD2::ENGLISH:
        return "english";
    case CLD2::RUSSIAN:
        return "russian";
    case CLD2::CHINESE:
    case CLD2::CHINESE_T:
        return "chinese";
    case CLD2::JAPANESE:
        return "japanese";
    case CLD2::KOREAN:
        return "korean";
    case CLD2::GERMAN:
        return "german";
    case CLD2::FRENCH:
        return "french";
    case CLD2::ITALIAN:
        return "italian";
    case CLD2::SPANISH:
        return "spanish";
    case CLD2::PORTUGUESE:
        return "portuguese";
    default:
        return "english";
    }
}

} // namespace ParakeetASR
