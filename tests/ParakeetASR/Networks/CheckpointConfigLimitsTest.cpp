// CheckpointConfigLimitsTest.cpp - configurations whose every member passes its own check but whose
// products, ranges or non-finite values the networks cannot run: each ends in ModelFolderError naming
// the member, before any list or weight is built.
#include "ParakeetASR/Networks/CheckpointConfig.h"
#include "ParakeetASR/Networks/ModelFolderError.h"
#include "Support/Files.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using ParakeetASR::Networks::CheckpointConfig;
using ParakeetASR::Networks::ModelFolderError;

struct LimitCase {
    const char* member; // dotted path in the checkpoint's config.json
    const char* value; // JSON text
    const char* message;
};

const LimitCase limitCases[] = {
    // 2^20 × 2^11 overflows an int although each factor passes on its own.
    { "encoder.d_model", "1048576", "'encoder.ff_expansion_factor' times encoder.d_model must be at most" },
    { "encoder.ff_expansion_factor", "1048576", "'encoder.ff_expansion_factor' times encoder.d_model must be at most" },
    // A tiny file must not describe a list of millions of tensors.
    { "encoder.n_layers", "1048576", "'encoder.n_layers' must be at most" },
    // Float infinity once narrowed; it used to escape as a JSON type error.
    { "preprocessor.preemph", "1e39", "'preprocessor.preemph' must be a number from 0" },
    { "preprocessor.preemph", "-0.5", "'preprocessor.preemph' must be a number from 0" },
    { "preprocessor.window_stride", "0", "'preprocessor.window_stride' must be at least one sample long" },
    { "preprocessor.window_stride", "-0.01", "'preprocessor.window_stride' must be a number from 0" },
    { "preprocessor.window_size", "0.05", "'preprocessor.window_size' must be a number from 0.0 to 0.032" },
    { "preprocessor.window_stride", "0.03", "'preprocessor.window_stride' must not exceed preprocessor.window_size" },
    { "preprocessor.n_fft", "1", "'preprocessor.n_fft' must be an integer from 2" },
    { "decoding.model_type", "\"rnnt\"", "'decoding.model_type' must be \"tdt\"" },
    { "model_defaults.tdt_durations", "[0, 2, 1]", "'model_defaults.tdt_durations' must be in increasing order" },
    { "encoder.d_model", "\"64\"", "'encoder.d_model' must be an integer" },
};

TEST(CheckpointConfigLimits, productsRangesAndNonFiniteValuesAreRefusedNamingTheMember)
{
    const std::filesystem::path tiny
        = std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "fixtures/parakeet/tiny-random/config.json";
    const nlohmann::json original = nlohmann::json::parse(Tavrin::Testing::fileText(tiny));
    Tavrin::Testing::TemporaryFolder temporary;
    for (const LimitCase& limit : limitCases) {
        SCOPED_TRACE(std::string(limit.member) + " = " + limit.value);
        nlohmann::json config = original;
        std::string pointer = "/" + std::string(limit.member);
        for (char& ch : pointer)
            ch = ch == '.' ? '/' : ch;
        config[nlohmann::json::json_pointer(pointer)] = nlohmann::json::parse(limit.value);
        // Written as the tools find it: a file in a checkpoint folder.
        const auto file = temporary.path() / "config.json";
        std::ofstream(file) << config.dump();
        try {
            CheckpointConfig::read(file);
            ADD_FAILURE() << "accepted";
        } catch (const ModelFolderError& error) {
            EXPECT_NE(std::string(error.what()).find(limit.message), std::string::npos) << error.what();
        }
    }
}

TEST(CheckpointConfigLimits, theTinyConfigurationStillReads)
{
    const CheckpointConfig config = CheckpointConfig::read(
        std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "fixtures/parakeet/tiny-random/config.json");
    EXPECT_EQ(config.feedForward, 256);
    EXPECT_EQ(config.hop, 160);
    EXPECT_EQ(config.window, 400);
    const auto tensors = config.expectedTensors();
    EXPECT_EQ(tensors.size(), 107u - 2u);
    // The weight count checked before any list is built is the lists' own.
    std::int64_t weights = 0;
    for (const auto& [name, shape] : tensors) {
        std::int64_t elements = 1;
        for (std::int64_t extent : shape)
            elements *= extent;
        weights += elements;
    }
    EXPECT_EQ(config.parameterCount(), weights);
}

} // namespace
