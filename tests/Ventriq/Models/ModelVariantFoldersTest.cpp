#include "Ventriq/Models/ModelVariantFolders.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using Tavrin::Testing::LogCapture;

TEST(ModelVariantFolders, repositoryFilesGiveVariantFoldersOrderedBySize)
{
    const std::vector<std::string> files { "a/x", "openai_whisper-base/x", "openai_whisper-base/y",
        "openai_whisper-tiny.en/z", "openai_whisper-large-v3_turbo/w", "README.md" };
    EXPECT_EQ(Ventriq::orderModelNamesBySize(files),
        (std::vector<std::string> {
            "openai_whisper-tiny.en", "openai_whisper-base", "openai_whisper-large-v3_turbo" }));

    const std::vector<std::string> mixed { "openai_whisper-large-v3/a", "openai_whisper-small.en/a",
        "openai_whisper-medium/a", "openai_whisper-tiny/a", "distil-whisper_distil-large-v3/a",
        "openai_whisper-base.en/a", "my-base-model/a", "my-large-model/a", "openai_whisper-small/a" };
    EXPECT_EQ(Ventriq::orderModelNamesBySize(mixed),
        (std::vector<std::string> { "openai_whisper-tiny", "openai_whisper-base.en", "openai_whisper-small",
            "openai_whisper-small.en", "openai_whisper-medium", "distil-whisper_distil-large-v3", "my-large-model",
            "openai_whisper-large-v3" }));
    EXPECT_TRUE(Ventriq::orderModelNamesBySize({}).empty());
}

TEST(ModelVariantFolders, precedenceComparesFamilyPositionsThenNames)
{
    const std::vector<std::string> order { "tiny", "base", "large" };
    EXPECT_TRUE(Ventriq::variantOrderPrecedes("x-tiny", "a-base", order));
    EXPECT_FALSE(Ventriq::variantOrderPrecedes("a-base", "x-tiny", order));
    EXPECT_TRUE(Ventriq::variantOrderPrecedes("a-base", "b-base", order));
    EXPECT_FALSE(Ventriq::variantOrderPrecedes("a-base", "a-base", order));
    EXPECT_TRUE(Ventriq::variantOrderPrecedes("large", "none", order));
    EXPECT_TRUE(Ventriq::variantOrderPrecedes("a", "b", order));
}

TEST(ModelVariantFolders, deviceLookupsUseTheGivenTableOrTheBuiltInOne)
{
    LogCapture quiet(CorvaneCore::Logging::LogLevel::none);
    EXPECT_EQ(Ventriq::deviceModelSupport("Mac14,7").defaultModel, "openai_whisper-large-v3-v20240930");
    Ventriq::ModelSupportConfig own("someone-else", "1",
        { Ventriq::DeviceSupport { std::nullopt, { "Mac14" }, Ventriq::ModelSupport { "mine", { "mine" }, {} } } });
    EXPECT_EQ(Ventriq::deviceModelSupport("Mac14,7", own).defaultModel, "mine");
    EXPECT_EQ(Ventriq::deviceModelSupport("Mac13,2", own).defaultModel, "openai_whisper-base");

    auto [defaultModel, disabled] = Ventriq::deviceModelDefaults("iPhone11,2");
    EXPECT_EQ(defaultModel, "openai_whisper-tiny");
    EXPECT_EQ(disabled.size(), 18u);
}
