#include "Ventriq/Models/ModelSupportConfig.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

using CorvaneCore::Json;

using CorvaneCore::Json;
using Tavrin::Testing::LogCapture;
using Ventriq::DeviceSupport;
using Ventriq::ModelSupport;
using Ventriq::ModelSupportConfig;

TEST(ModelSupportConfig, devicesResolveToTheLongestMatchingIdentifierElseTheDefault)
{
    LogCapture quiet(CorvaneCore::Logging::LogLevel::none);
    struct Case {
        std::string device;
        std::string expectedDefault;
        std::size_t supportedCount;
    };
    const std::vector<Case> cases {
        { "iPad13,16", "openai_whisper-large-v3-v20240930_626MB", 13 },
        { "iPad13,18", "openai_whisper-base", 6 },
        { "iPad13,1", "openai_whisper-base", 6 },
        { "Mac14,7", "openai_whisper-large-v3-v20240930", 22 },
        { "Mac13,2", "openai_whisper-large-v3-v20240930_626MB", 13 },
        { "iPhone14,5", "openai_whisper-base", 14 },
        { "iPhone11,8", "openai_whisper-tiny", 4 },
        { "MacBookPro16,1", "openai_whisper-base", 22 },
        { "", "openai_whisper-base", 22 },
        { "Standard PC (Q35 + ICH9, 2009)", "openai_whisper-base", 22 },
    };
    for (const auto& c : cases) {
        ModelSupport support = Ventriq::fallbackModelSupportConfig().modelSupport(c.device);
        EXPECT_EQ(support.defaultModel, c.expectedDefault) << c.device;
        EXPECT_EQ(support.supported.size(), c.supportedCount) << c.device;
    }
    ModelSupport unknown = Ventriq::fallbackModelSupportConfig().modelSupport("MacBookPro16,1");
    EXPECT_EQ(unknown.supported, Ventriq::fallbackKnownModels());
    EXPECT_TRUE(unknown.disabled.empty());
}

TEST(ModelSupportConfig, theLookupLogsItsMatchOrItsFallback)
{
    LogCapture capture(CorvaneCore::Logging::LogLevel::debug);
    Ventriq::fallbackModelSupportConfig().modelSupport("iPhone14,5");
    Ventriq::fallbackModelSupportConfig().modelSupport("MacBookPro16,1");
    EXPECT_EQ(capture.messages(),
        (std::vector<std::string> { R"(Matched iPhone14,5 to devices: ["iPhone14", "iPad14,1", "iPad14,2"])",
            "No device support found for MacBookPro16,1, using default" }));
}

TEST(ModelSupportConfig, theBuiltInTableKnowsTwentyTwoModelsInRowOrder)
{
    const std::vector<std::string> expected { "openai_whisper-base", "openai_whisper-base.en", "openai_whisper-tiny",
        "openai_whisper-tiny.en", "openai_whisper-small", "openai_whisper-small.en", "openai_whisper-large-v2_949MB",
        "openai_whisper-large-v2_turbo_955MB", "openai_whisper-large-v3_947MB", "openai_whisper-large-v3_turbo_954MB",
        "distil-whisper_distil-large-v3_594MB", "distil-whisper_distil-large-v3_turbo_600MB",
        "openai_whisper-large-v3-v20240930_626MB", "openai_whisper-large-v3-v20240930_turbo_632MB",
        "openai_whisper-large-v2", "openai_whisper-large-v3", "distil-whisper_distil-large-v3",
        "openai_whisper-large-v2_turbo", "openai_whisper-large-v3_turbo", "distil-whisper_distil-large-v3_turbo",
        "openai_whisper-large-v3-v20240930", "openai_whisper-large-v3-v20240930_turbo" };
    const auto& table = Ventriq::fallbackModelSupportConfig();
    EXPECT_EQ(table.repoName, "ventriq-coreml-fallback");
    EXPECT_EQ(table.repoVersion, "0.4");
    EXPECT_EQ(table.knownModels, expected);
    EXPECT_EQ(Ventriq::fallbackKnownModels(), expected);
    std::vector<std::size_t> disabledCounts;
    for (const auto& row : table.deviceSupports)
        disabledCounts.push_back(row.models.disabled.size());
    EXPECT_EQ(disabledCounts, (std::vector<std::size_t> { 18, 8, 9, 0, 16, 8 }));
    EXPECT_EQ(table.defaultSupport.models.defaultModel, "openai_whisper-base");
    EXPECT_FALSE(table.defaultSupport.chips);
}

TEST(ModelSupportConfig, aDecodedTableOfTheSameFamilyIsMergedWithTheBuiltInRows)
{
    LogCapture quiet(CorvaneCore::Logging::LogLevel::none);
    const auto json = Json::parse(R"({
        "name": "ventriq-coreml", "version": "1.0", "extra": true,
        "device_support": [ { "chips": null, "identifiers": ["Mac14"],
            "models": { "default": "custom", "supported": ["custom", "openai_whisper-tiny"], "disabled": ["x"] } } ]
    })");
    ModelSupportConfig config = ModelSupportConfig::fromJson(json);
    ASSERT_EQ(config.deviceSupports.size(), 6u);
    const auto& merged = config.deviceSupports[0].models;
    EXPECT_EQ(merged.defaultModel, "custom");
    ASSERT_EQ(merged.supported.size(), 23u);
    EXPECT_EQ(merged.supported[0], "custom");
    EXPECT_EQ(merged.supported[1], "openai_whisper-tiny");
    EXPECT_EQ(merged.supported[2], "openai_whisper-tiny.en");
    EXPECT_TRUE(merged.disabled.empty());
    // Built-in row 4 shares "Mac14" and is not appended; the other five follow in table order.
    EXPECT_EQ(config.deviceSupports[1].chips, "A12, A13, S9, S10");
    EXPECT_EQ(config.deviceSupports[4].chips, "A14");
    EXPECT_EQ(config.knownModels.front(), "custom");
    EXPECT_EQ(config.modelSupport("Mac14,2").defaultModel, "custom");

    Json encoded = config.toJson();
    EXPECT_EQ(encoded["device_support"].size(), 6u);
    EXPECT_FALSE(encoded["device_support"][0].contains("chips"));
    EXPECT_FALSE(encoded["device_support"][0]["models"].contains("disabled"));
}

TEST(ModelSupportConfig, aTableOfAnotherNameStandsAlone)
{
    LogCapture quiet(CorvaneCore::Logging::LogLevel::none);
    ModelSupportConfig config("someone-else", "2",
        { DeviceSupport { std::nullopt, { "Mac14" }, ModelSupport { "mine", { "mine", "other" }, {} } } });
    ASSERT_EQ(config.deviceSupports.size(), 1u);
    EXPECT_EQ(config.knownModels, (std::vector<std::string> { "mine", "other" }));
    EXPECT_EQ(config.modelSupport("Mac13,2").defaultModel, "openai_whisper-base");
    EXPECT_EQ(config.modelSupport("Mac13,2").supported, config.knownModels);
}

TEST(ModelSupportConfig, decodingRejectsMissingKeysAndWrongTypes)
{
    using Kind = CorvaneCore::JsonCodingError::Kind;
    struct Case {
        const char* json;
        Kind kind;
    };
    const std::vector<Case> cases {
        { R"({"version":"1","device_support":[]})", Kind::keyNotFound },
        { R"({"name":"a","version":"1","device_support":{}})", Kind::typeMismatch },
        { R"({"name":"a","version":"1","device_support":[{"identifiers":["x"]}]})", Kind::keyNotFound },
        { R"({"name":"a","version":"1","device_support":[{"identifiers":"x","models":{}}]})", Kind::typeMismatch },
        { R"({"name":"a","version":"1","device_support":[{"identifiers":[],"models":{"default":"d"}}]})",
            Kind::keyNotFound },
    };
    for (const auto& c : cases) {
        try {
            ModelSupportConfig::fromJson(Json::parse(c.json));
            ADD_FAILURE() << c.json;
        } catch (const CorvaneCore::JsonCodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
        }
    }
}

namespace {

// A table of `rows` rows, each naming `perRow` models of its own (so every row disables every other
// row's models), with `identifiers` identifiers each and names of `nameLength` bytes at least.
Json tableOf(std::size_t rows, std::size_t perRow, std::size_t identifiers = 1, std::size_t nameLength = 0)
{
    Json table = { { "name", "another-table" }, { "version", "1" }, { "device_support", Json::array() } };
    for (std::size_t row = 0; row < rows; ++row) {
        Json models = Json::array();
        for (std::size_t model = 0; model < perRow; ++model) {
            std::string name = "model-" + std::to_string(row) + "-" + std::to_string(model);
            name.resize(std::max(name.size(), nameLength), 'x');
            models.push_back(name);
        }
        Json names = Json::array();
        for (std::size_t identifier = 0; identifier < identifiers; ++identifier)
            names.push_back("Device" + std::to_string(row) + "," + std::to_string(identifier));
        table["device_support"].push_back({ { "identifiers", names },
            { "models", { { "default", models.empty() ? "" : models[0] }, { "supported", models } } } });
    }
    return table;
}

} // namespace

TEST(ModelSupportConfig, decodingRefusesATableWhoseDisabledListsWouldGrowWithTheSquareOfItsRows)
{
    LogCapture quiet(CorvaneCore::Logging::LogLevel::none);
    using Kind = CorvaneCore::JsonCodingError::Kind;
    struct Case {
        const char* what;
        Json table;
    };
    const Case refused[] = {
        // About 400 KiB of rows of one model each: 2.9 GiB of disabled lists before the bound.
        { "ten thousand rows", tableOf(10'000, 1) },
        { "one row too many", tableOf(ModelSupportConfig::maxRows + 1, 1) },
        { "too many models in a row", tableOf(1, ModelSupportConfig::maxModelsPerRow + 1) },
        { "too many identifiers in a row", tableOf(1, 1, ModelSupportConfig::maxIdentifiersPerRow + 1) },
        { "too many models in all", tableOf(3, 100) },
        { "a name too long", tableOf(1, 1, 1, ModelSupportConfig::maxNameLength + 1) },
    };
    for (const auto& c : refused) {
        try {
            ModelSupportConfig::fromJson(c.table);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const CorvaneCore::JsonCodingError& error) {
            EXPECT_EQ(error.kind(), Kind::dataCorrupted) << c.what;
        }
    }

    // The largest table: every row disables the other rows' models and nothing more.
    const auto config = ModelSupportConfig::fromJson(tableOf(ModelSupportConfig::maxRows, 4));
    ASSERT_EQ(config.deviceSupports.size(), ModelSupportConfig::maxRows);
    EXPECT_EQ(config.knownModels.size(), ModelSupportConfig::maxModels);
    for (const auto& row : config.deviceSupports) {
        EXPECT_EQ(row.models.disabled.size(), ModelSupportConfig::maxModels - 4);
        for (const auto& model : row.models.supported)
            EXPECT_EQ(std::count(row.models.disabled.begin(), row.models.disabled.end(), model), 0);
    }
}
