#include "Ventriq/Models/ModelVariant.h"
#include "Ventriq/Models/ModelComputeOptions.h"
#include "CorvaneCore/ModelState.h"
#include "CorvaneCore/ModelUtilities.h"

#include <gtest/gtest.h>

using CorvaneCore::isTransitioning;
using CorvaneCore::ModelState;

using CorvaneCore::ModelState;
using Ventriq::ModelVariant;
using Units = Platform::ModelRuntime::MLComputeUnits;

TEST(ModelVariant, listsElevenVariantsWithTheirTextsAndLanguages)
{
    std::vector<std::string> texts;
    std::vector<bool> multilingual;
    for (ModelVariant variant : Ventriq::allModelVariants()) {
        texts.emplace_back(description(variant));
        multilingual.push_back(isMultilingual(variant));
    }
    EXPECT_EQ(texts,
        (std::vector<std::string> { "tiny", "tiny.en", "base", "base.en", "small", "small.en", "medium", "medium.en",
            "large", "large-v2", "large-v3" }));
    EXPECT_EQ(
        multilingual, (std::vector<bool> { true, false, true, false, true, false, true, false, true, true, true }));
}

TEST(ModelState, describesPrewarmingAsSpecialisingAndKnowsWhichStatesAreTransitions)
{
    struct Case {
        ModelState state;
        std::string text;
        bool transitioning;
    };
    const std::vector<Case> cases {
        { ModelState::unloading, "Unloading", true },
        { ModelState::unloaded, "Unloaded", false },
        { ModelState::loading, "Loading", true },
        { ModelState::loaded, "Loaded", false },
        { ModelState::prewarming, "Specializing", true },
        { ModelState::prewarmed, "Specialized", false },
        { ModelState::downloading, "Downloading", true },
        { ModelState::downloaded, "Downloaded", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(description(c.state), c.text);
        EXPECT_EQ(isTransitioning(c.state), c.transitioning) << c.text;
    }
    EXPECT_EQ("Cannot load in state: " + std::string(description(ModelState::prewarming)),
        "Cannot load in state: Specializing");
}

TEST(ModelComputeOptions, defaultsPutEachModelOnItsUnitsAndNameThem)
{
    Ventriq::ModelComputeOptions defaults;
    EXPECT_EQ(defaults.melCompute, Units::cpuAndGpu);
    EXPECT_EQ(defaults.audioEncoderCompute, Units::cpuAndNeuralEngine);
    EXPECT_EQ(defaults.textDecoderCompute, Units::cpuAndNeuralEngine);
    EXPECT_EQ(defaults.prefillCompute, Units::cpuOnly);
    EXPECT_EQ(Ventriq::ModelComputeOptions(Units::all, Units::cpuOnly).audioEncoderCompute, Units::cpuOnly);

    using namespace CorvaneCore::ModelUtilities;
    EXPECT_EQ(identifierName(Units::cpuAndGpu), "cpuAndGPU");
    EXPECT_EQ(displayName(Units::cpuAndNeuralEngine), "Neural Engine");
    EXPECT_EQ(identifierName(static_cast<Units>(9)), "unknown");
    EXPECT_EQ(displayName(static_cast<Units>(9)), "Unknown");
}
