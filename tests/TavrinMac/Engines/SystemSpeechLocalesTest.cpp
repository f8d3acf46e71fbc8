#include "TavrinMac/Engines/SystemSpeechLocales.h"

#include "Support/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Speech/Fakes/FakeSpeechService.h"

#include <gtest/gtest.h>

TEST(SystemSpeechLocales, readsTheServicesListOncePerCall)
{
    Platform::Async::ManualLoop loop;
    auto service = std::make_shared<Platform::Speech::FakeSpeechService>(loop);
    service->setSupportedLocales({ "en_US", "en_GB" });
    auto reader = TavrinMac::systemSpeechLocaleReader(service);
    auto read = Tavrin::Testing::startCapturing(loop, reader());
    loop.runUntilIdle();
    ASSERT_TRUE(read.outcome->value);
    EXPECT_EQ(*read.outcome->value, (std::vector<std::string> { "en_US", "en_GB" }));
    EXPECT_EQ(service->calls(), std::vector<std::string> { "supportedLocales" });
}
