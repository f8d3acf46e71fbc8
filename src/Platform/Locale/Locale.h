// Locale.h - a language (and optional region) the user dictates in, identified as "en_US".
//
// Identifiers are kept in the underscore form that the preferences store ("en_US", "de", "pt_BR");
// a hyphenated BCP 47 tag ("en-US") is accepted and canonicalised through ICU. A plain value; any
// thread.
#pragma once

#include <optional>
#include <string>

namespace Platform::Locale {

class Locale {
public:
    // Canonicalises `identifier` ("en-us" and "en_US" both give "en_US"); an identifier ICU cannot
    // parse is kept as given.
    explicit Locale(std::string identifier);

    // The user's locale from LC_ALL, LC_MESSAGES or LANG ("de_DE.UTF-8" gives "de_DE"); "en_US" when
    // none is set or it is "C"/"POSIX".
    static Locale current();
    // The locale the interface is shown in: its one language, English, with the region of `user`
    // ("de_DE" gives "en_DE": English month and language names in Germany's date order); "en_US" when
    // `user` has no region. Dates, language names and numbers in the windows use it, so no foreign
    // word lands in an English sentence; dictation keeps the user's own locale.
    static Locale interface(const Locale& user = current());

    const std::string& identifier() const { return m_identifier; }
    // "en" for "en_US"; empty for an empty identifier.
    std::string languageCode() const;
    // "US" for "en_US"; nothing when the identifier has no region.
    std::optional<std::string> regionCode() const;
    // The BCP 47 form ("en-US").
    std::string languageTag() const;
    // Localised name of this locale, shown in `displayLocale` ("German (Germany)" in English).
    std::string displayName(const Locale& displayLocale) const;

    friend bool operator==(const Locale&, const Locale&) = default;

private:
    std::string m_identifier;
};

} // namespace Platform::Locale
