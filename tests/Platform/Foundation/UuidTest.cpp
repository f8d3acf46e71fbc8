#include "Platform/Foundation/Uuid.h"

#include <gtest/gtest.h>

#include <unordered_set>

using Platform::Foundation::Uuid;

namespace {

// 8-4-4-4-12 upper-case hex digits, version 4, variant 10xx.
bool isCanonicalVersion4(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return text[14] == '4' && (text[19] == '8' || text[19] == '9' || text[19] == 'A' || text[19] == 'B');
}

} // namespace

TEST(Uuid, randomIdentifiersAreVersion4InUpperCaseCanonicalText)
{
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        Uuid uuid = Uuid::random();
        EXPECT_TRUE(isCanonicalVersion4(uuid.uuidString())) << uuid.uuidString();
        EXPECT_TRUE(seen.insert(uuid).second);
        EXPECT_EQ(Uuid::parse(uuid.uuidString()), uuid);
    }
}

TEST(Uuid, parsesEitherLetterCaseAndRejectsEveryOtherForm)
{
    auto parsed = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(parsed->bytes()[0], 0xE6);
    EXPECT_EQ(parsed->bytes()[15], 0x5F);
    EXPECT_EQ(Uuid().uuidString(), "00000000-0000-0000-0000-000000000000");

    for (const char* bad : {
             "",
             "E621E1F8C36C495A93FC0C247A3E6E5F",
             "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
             "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
             "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
             " E621E1F8-C36C-495A-93FC-0C247A3E6E5",
         })
        EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
}
