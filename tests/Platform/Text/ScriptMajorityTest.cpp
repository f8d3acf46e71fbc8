// ScriptMajorityTest.cpp - the script-majority language guess on texts of several scripts.
#include "Platform/Text/ScriptMajority.h"

#include <gtest/gtest.h>

using Platform::Text::scriptMajorityLanguage;

TEST(ScriptMajority, namesTheLanguageOfTheScriptMostLettersAreWrittenIn)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAF\xE8\x89\xAF\xE3\x81\x84\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xA7\xE3\x81"
          "\x99",
            "ja" }, // 今日は良い天気です
        { "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A", "ja" }, // カタカナ
        { "\xE6\x88\x91\xE4\xBB\xAC\xE5\x8E\xBB\xE5\x85\xAC\xE5\x9B\xAD\xE5\x90\xA7\xE3\x80\x82",
            "zh" }, // 我们去公园吧。
        { "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\x84\xE0\xB8\xA3\xE0\xB8"
          "\xB1\xE0\xB8\x9A",
            "th" }, // สวัสดีครับ
        { "\xE0\xBA\xAA\xE0\xBA\xB0\xE0\xBA\x9A\xE0\xBA\xB2\xE0\xBA\x8D\xE0\xBA\x94\xE0\xBA\xB5", "lo" }, // ສະບາຍດີ
        { "\xE1\x80\x99\xE1\x80\x84\xE1\x80\xBA\xE1\x80\x82\xE1\x80\x9C\xE1\x80\xAC\xE1\x80\x95\xE1\x80\xAB", "my" },
        { "Hello, world", std::nullopt },
        { "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", std::nullopt }, // Cyrillic
        { "I said \xE6\x97\xA5\xE6\x9C\xAC to everyone here", std::nullopt }, // a Han word in an English sentence
        { "12, 34! ... 2024", std::nullopt }, // no letters
        { "", std::nullopt }, { "\xFF\xFE\xE0\xB8", std::nullopt }, // not UTF-8
    };
    for (const auto& [text, language] : cases)
        EXPECT_EQ(scriptMajorityLanguage(text), language) << text;
}
