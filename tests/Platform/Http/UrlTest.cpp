#include "Platform/Http/Url.h"

#include <gtest/gtest.h>

using Platform::Http::Url;

TEST(Url, onlyHttpsOrLoopbackHttpIsAllowed)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        { "https://hub.example/x", true },
        { "http://127.0.0.1:8080/x", true },
        { "http://127.9.9.9/x", true },
        { "http://localhost:1/x", true },
        { "http://[::1]:5/x", true },
        { "http://hub.example/x", false },
        { "http://10.0.0.1/x", false },
        { "http://127.0.0.1.example/x", false },
        { "http://128.0.0.1/x", false },
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->isAllowed(), c.allowed) << c.url;
    }
    EXPECT_FALSE(Url::parse("not a url"));
}

TEST(Url, originIncludesTheDefaultPortAndIgnoresThePath)
{
    EXPECT_EQ(Url::parse("https://Hub.Example/a/b?c")->origin(), "https://hub.example:443");
    EXPECT_EQ(Url::parse("http://127.0.0.1:81/")->origin(), "http://127.0.0.1:81");
    EXPECT_NE(Url::parse("http://127.0.0.1:81/")->origin(), Url::parse("http://127.0.0.1:82/")->origin());
}

TEST(Url, resolvesRelativeAndAbsoluteReferences)
{
    EXPECT_EQ(Url::resolve("https://hub.example/a/b?x=1", "c"), "https://hub.example/a/c");
    EXPECT_EQ(Url::resolve("https://hub.example/a/b", "/d?cursor=2"), "https://hub.example/d?cursor=2");
    EXPECT_EQ(Url::resolve("https://hub.example/a", "https://cdn.example/f"), "https://cdn.example/f");
}
