#include "Platform/Locale/Locale.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdlib>

namespace Platform::Locale {

namespace {

    std::string canonical(const std::string& identifier)
    {
        if (identifier.empty())
            return identifier;
        std::string text = identifier;
        // POSIX locale names carry an encoding and modifier that are not part of the language.
        if (auto cut = text.find_first_of(".@"); cut != std::string::npos)
            text.erase(cut);
        for (char& c : text) {
            if (c == '-')
                c = '_';
        }
        icu::Locale parsed = icu::Locale::createCanonical(text.c_str());
        if (parsed.isBogus() || parsed.getLanguage()[0] == '\0')
            return identifier;
        std::string result = parsed.getLanguage();
        if (parsed.getScript()[0] != '\0')
            result += std::string("_") + parsed.getScript();
        if (parsed.getCountry()[0] != '\0')
            result += std::string("_") + parsed.getCountry();
        return result;
    }

} // namespace

Locale::Locale(std::string identifier)
    : m_identifier(canonical(identifier))
{
}

Locale Locale::current()
{
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string text = value;
        if (text == "C" || text == "POSIX" || text.rfind("C.", 0) == 0)
            break;
        return Locale(text);
    }
    return Locale("en_US");
}

Locale Locale::interface(const Locale& user)
{
    const std::optional<std::string> region = user.regionCode();
    return Locale(region ? "en_" + *region : "en_US");
}

std::string Locale::languageCode() const
{
    auto cut = m_identifier.find('_');
    return cut == std::string::npos ? m_identifier : m_identifier.substr(0, cut);
}

std::optional<std::string> Locale::regionCode() const
{
    icu::Locale parsed(m_identifier.c_str());
    if (parsed.getCountry()[0] == '\0')
        return std::nullopt;
    return std::string(parsed.getCountry());
}

std::string Locale::languageTag() const
{
    std::string tag = m_identifier;
    for (char& c : tag) {
        if (c == '_')
            c = '-';
    }
    return tag;
}

std::string Locale::displayName(const Locale& displayLocale) const
{
    icu::UnicodeString name;
    icu::Locale(m_identifier.c_str()).getDisplayName(icu::Locale(displayLocale.identifier().c_str()), name);
    std::string result;
    name.toUTF8String(result);
    return result;
}

} // namespace Platform::Locale
