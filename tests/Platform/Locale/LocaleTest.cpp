#include "Platform/Locale/Locale.h"

#include <gtest/gtest.h>

using Platform::Locale::Locale;

TEST(Locale, canonicalisesIdentifiersToTheUnderscoreForm)
{
    struct Case {
        const char* given;
        const char* identifier;
        const char* language;
        const char* tag;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "en_US", "en_US", "en", "en-US" },
             { "en-US", "en_US", "en", "en-US" },
             { "de_DE.UTF-8", "de_DE", "de", "de-DE" },
             { "pt-br", "pt_BR", "pt", "pt-BR" },
             { "fr", "fr", "fr", "fr" },
             { "zh-Hans-CN", "zh_Hans_CN", "zh", "zh-Hans-CN" },
         }) {
        Locale locale(c.given);
        EXPECT_EQ(locale.identifier(), c.identifier) << c.given;
        EXPECT_EQ(locale.languageCode(), c.language) << c.given;
        EXPECT_EQ(locale.languageTag(), c.tag) << c.given;
    }
}

TEST(Locale, regionAndDisplayName)
{
    EXPECT_EQ(Locale("de_DE").regionCode(), std::optional<std::string>("DE"));
    EXPECT_EQ(Locale("de").regionCode(), std::nullopt);
    EXPECT_EQ(Locale("de_DE").displayName(Locale("en_US")), "German (Germany)");
}

TEST(Locale, theInterfaceSpeaksEnglishWithTheUsersRegion)
{
    struct Case {
        const char* user;
        const char* expected;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "de_DE", "en_DE" }, { "fr_CA", "en_CA" }, { "en_GB", "en_GB" }, { "de", "en_US" }, { "", "en_US" } })
        EXPECT_EQ(Locale::interface(Locale(c.user)).identifier(), c.expected) << c.user;
    EXPECT_EQ(Locale("de_DE").displayName(Locale::interface(Locale("de_DE"))), "German (Germany)")
        << "a language's name in an English sentence is English";
}
