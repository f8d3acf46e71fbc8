#include "TavrinMac/Text/ReplacementRule.h"

#include "Platform/Preferences/FilePreferences.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Platform::Foundation::MemoryPreferences;
using Platform::Foundation::PreferenceData;
using Platform::Foundation::Uuid;
using Platform::Preferences::FilePreferences;
using TavrinMac::ReplacementRule;

namespace {

ReplacementRule rule(std::string spoken, std::string written)
{
    return ReplacementRule { Uuid::random(), std::move(spoken), std::move(written) };
}

PreferenceData bytes(const std::string& text) { return PreferenceData(text.begin(), text.end()); }

std::vector<ReplacementRule> loadFrom(const std::string& json)
{
    MemoryPreferences preferences;
    preferences.setData("replacementRules", bytes(json));
    return ReplacementRule::loadAll(preferences);
}

struct ApplyCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rules;
    std::string text;
    std::string expected;
};

} // namespace

TEST(ReplacementRule, appliesRulesAsTheTableSays)
{
    const std::string eAcute = "\xC3\xA9"; // é composed
    const std::string eCombining = "e\xCC\x81"; // e + combining acute
    const std::vector<ApplyCase> cases {
        { "whole word, any case", { { "gpt", "GPT" } }, "use gpt now", "use GPT now" },
        { "mixed case in the text", { { "gpt", "GPT" } }, "use Gpt now", "use GPT now" },
        { "letter after", { { "gpt", "GPT" } }, "gpts", "gpts" },
        { "letter before", { { "gpt", "GPT" } }, "chatgpt", "chatgpt" },
        { "digit after is a boundary breach", { { "gpt", "GPT" } }, "gpt4 and gpt", "gpt4 and GPT" },
        { "already written", { { "gpt", "GPT" } }, "GPT is here", "GPT is here" },
        { "punctuation around is a boundary", { { "gpt", "GPT" } }, "(gpt), gpt.", "(GPT), GPT." },
        { "no test after punctuation", { { "wow!", "Wow!" } }, "wow!!", "Wow!!" },
        { "no test before punctuation", { { "-ish", " or so" } }, "bluish-ish", "bluish or so" },
        { "earliest location wins", { { "new york", "New York City" }, { "york", "York" } }, "new york",
            "New York City" },
        { "longer spoken form wins at one place", { { "ai", "AI" }, { "ai model", "AI-Model" } }, "ai model is",
            "AI-Model is" },
        { "equal length: list order wins", { { "abc", "first" }, { "ABC", "second" } }, "abc", "first" },
        { "written starts with spoken: kept", { { "gpt", "gpt-4" } }, "gpt-4 beats gpt", "gpt-4 beats gpt-4" },
        { "replacement is not scanned again", { { "a", "b" }, { "b", "c" } }, "a b", "b c" },
        { "regex syntax is literal", { { "c++", "C++" } }, "i like c++ and cpp", "i like C++ and cpp" },
        { "dot is literal", { { "e.g.", "for example" } }, "eXg. or e.g. here", "eXg. or for example here" },
        { "brackets and bars", { { "[a|b]*", "X" } }, "a [a|b]* b aab", "a X b aab" },
        { "quoting sequence", { { "\\Q.\\E", "Q" } }, "x \\Q.\\E y", "x Q y" },
        { "decomposed spoken matches composed text", { { "caf" + eCombining, "Café" } }, "un caf" + eAcute + " noir",
            "un Café noir" },
        { "text comes back composed", { { "zzz", "y" } }, "caf" + eCombining, "caf" + eAcute },
        { "accented case-insensitive", { { eAcute + "cole", "ÉCOLE" } },
            "\xC3\x89"
            "cole et "
                + eAcute + "cole",
            "ÉCOLE et ÉCOLE" },
        { "letter boundary beyond ASCII", { { "ai", "AI" } }, "naïve ai", "naïve AI" },
        { "CJK spoken form", { { "東京", "Tokyo" } }, "我在東京", "我在東京" },
        { "CJK after punctuation", { { "東京", "Tokyo" } }, "在、東京。", "在、Tokyo。" },
        { "text that is all spoken form", { { "um", "" } }, "um", "" },
    };
    for (const ApplyCase& c : cases) {
        std::vector<ReplacementRule> rules;
        for (const auto& [spoken, written] : c.rules)
            rules.push_back(rule(spoken, written));
        EXPECT_EQ(ReplacementRule::apply(rules, c.text), c.expected) << c.name;
    }
}

TEST(ReplacementRule, withoutRulesTheTextIsNotEvenNormalised)
{
    const std::string decomposed = "cafe\xCC\x81";
    EXPECT_EQ(ReplacementRule::apply({}, decomposed), decomposed);
}

TEST(ReplacementRule, emptySpokenFormsAreSkipped)
{
    EXPECT_EQ(ReplacementRule::apply({ rule("", "x") }, "abc"), "abc");
}

TEST(ReplacementRule, savedRulesLoadBackThroughAPreferencesFile)
{
    Tavrin::Testing::TemporaryFolder folder;
    const std::vector<ReplacementRule> rules {
        rule("gpt", "GPT"),
        rule("caf\xC3\xA9 \"au\" lait", "Caf\xC3\xA9\\au/Lait"),
        rule("\xF0\x9F\x98\x80 smile", "\xE6\x9D\xB1\xE4\xBA\xAC"),
    };
    {
        FilePreferences preferences(folder.path() / "preferences.json");
        ReplacementRule::saveAll(preferences, rules);
        preferences.flush();
        ASSERT_TRUE(preferences.lastWriteSucceeded());
    }
    FilePreferences reread(folder.path() / "preferences.json");
    EXPECT_EQ(ReplacementRule::loadAll(reread), rules);

    auto stored = reread.data("replacementRules");
    ASSERT_TRUE(stored);
    const std::string json(stored->begin(), stored->end());
    EXPECT_EQ(
        json.rfind("[{\"id\":\"" + rules[0].id.uuidString() + "\",\"spoken\":\"gpt\",\"written\":\"GPT\"}", 0), 0u)
        << json;
}

TEST(ReplacementRule, savingStoresTheListUncleanedAndUnencodableListsStoreNothing)
{
    MemoryPreferences preferences;
    const std::vector<ReplacementRule> rules { rule(" ", "blank spoken"), rule("ok", "OK") };
    ReplacementRule::saveAll(preferences, rules);
    auto stored = preferences.data("replacementRules");
    ASSERT_TRUE(stored);
    EXPECT_EQ(ReplacementRule::loadAll(preferences), std::vector<ReplacementRule> { rules[1] });

    ReplacementRule::saveAll(preferences, { rule("bad \xFF byte", "x") });
    EXPECT_EQ(preferences.data("replacementRules"), stored);
}

TEST(ReplacementRule, loadingKeepsOnlyUsableRulesAndVoidsBrokenLists)
{
    const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    struct Case {
        const char* name;
        std::string json;
        std::vector<std::string> spokenForms;
    };
    const std::vector<Case> cases {
        { "two rules",
            "[{\"id\":\"" + id + "\",\"spoken\":\"a\",\"written\":\"b\"},{\"spoken\":\"c\",\"written\":\"d\"}]",
            { "a", "c" } },
        { "lower-case id", "[{\"id\":\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\",\"spoken\":\"a\",\"written\":\"b\"}]",
            { "a" } },
        { "untrimmed forms are kept untrimmed", "[{\"spoken\":\" a \",\"written\":\"\\tb\"}]", { " a " } },
        { "blank spoken", "[{\"spoken\":\" \\t\",\"written\":\"b\"},{\"spoken\":\"c\",\"written\":\"d\"}]", { "c" } },
        { "blank written", "[{\"spoken\":\"a\",\"written\":\"\\u3000\"}]", {} },
        { "line feed", "[{\"spoken\":\"a\\nb\",\"written\":\"c\"}]", {} },
        { "CR LF in written", "[{\"spoken\":\"a\",\"written\":\"b\\r\\nc\"}]", {} },
        { "line separator", "[{\"spoken\":\"a\",\"written\":\"b\\u2028\"}]", {} },
        { "next line", "[{\"spoken\":\"a\\u0085\",\"written\":\"b\"}]", {} },
        { "one entry without spoken voids all", "[{\"spoken\":\"a\",\"written\":\"b\"},{\"written\":\"d\"}]", {} },
        { "written of another type", "[{\"spoken\":\"a\",\"written\":3}]", {} },
        { "id that is not a UUID", "[{\"id\":\"nope\",\"spoken\":\"a\",\"written\":\"b\"}]", {} },
        { "not a list", "{\"spoken\":\"a\",\"written\":\"b\"}", {} },
        { "not JSON", "[{\"spoken\":", {} },
        { "entry that is not an object", "[\"a\"]", {} },
        { "extra keys are ignored", "[{\"spoken\":\"a\",\"written\":\"b\",\"note\":1}]", { "a" } },
    };
    for (const Case& c : cases) {
        std::vector<std::string> spokenForms;
        for (const ReplacementRule& loaded : loadFrom(c.json))
            spokenForms.push_back(loaded.spoken);
        EXPECT_EQ(spokenForms, c.spokenForms) << c.name;
    }

    const std::vector<ReplacementRule> loaded = loadFrom(cases[0].json);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].id.uuidString(), id);
    EXPECT_NE(loaded[1].id, Uuid());
    EXPECT_NE(loadFrom(cases[0].json)[1].id, loaded[1].id) << "a missing id gets a fresh one on every load";
}

TEST(ReplacementRule, aValueThatIsNotDataOrIsMissingLoadsAsNoRules)
{
    MemoryPreferences preferences;
    EXPECT_TRUE(ReplacementRule::loadAll(preferences).empty());
    preferences.setString("replacementRules", "[{\"spoken\":\"a\",\"written\":\"b\"}]");
    EXPECT_TRUE(ReplacementRule::loadAll(preferences).empty());
}
