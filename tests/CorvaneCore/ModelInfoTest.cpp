// ModelInfoTest.cpp - a model's glob pattern, folders, repository root and texts.
#include "CorvaneCore/ModelInfo.h"

#include <gtest/gtest.h>

using CorvaneCore::ModelInfo;
using Platform::ModelRuntime::MLComputeUnits;

TEST(ModelInfo, patternFolderAndTextsFillAbsentPartsAsTheRepositoryLayoutNeeds)
{
    struct Case {
        ModelInfo info;
        const char* pattern;
        const char* folder;
        const char* description;
        const char* debugDescription;
    };
    // The initializers run version, variant, name, compute unit, whereas debugDescription prints
    // the name first. The last row casts 42, which matches no named unit here, to show that such a
    // value prints as unknown.
    const Case cases[] = {
        { { std::nullopt, std::nullopt, "family", MLComputeUnits::cpuOnly }, "family/*/*/*", "/base/family", "family",
            "ModelInfo(name: family, version: nil, variant: nil, computeUnit: cpuOnly)" },
        { { "v2", std::nullopt, "family", MLComputeUnits::cpuAndGpu }, "family/v2/*/*", "/base/family/v2", "family/v2",
            "ModelInfo(name: family, version: v2, variant: nil, computeUnit: cpuAndGPU)" },
        { { std::nullopt, "large", "family", MLComputeUnits::all }, "family/*/large/*", "/base/family/large",
            "family/large", "ModelInfo(name: family, version: nil, variant: large, computeUnit: all)" },
        { { "v2", "large", "family", MLComputeUnits::cpuAndNeuralEngine }, "family/v2/large/*", "/base/family/v2/large",
            "family/v2/large",
            "ModelInfo(name: family, version: v2, variant: large, computeUnit: cpuAndNeuralEngine)" },
        { { "v2", "large", "family", static_cast<MLComputeUnits>(42) }, "family/v2/large/*", "/base/family/v2/large",
            "family/v2/large", "ModelInfo(name: family, version: v2, variant: large, computeUnit: unknown)" },
    };
    for (const auto& scenario : cases) {
        // The last two rows have the same description, so their traces look alike; the debug text
        // tells them apart.
        SCOPED_TRACE(scenario.description);
        EXPECT_EQ(scenario.info.globPattern(), scenario.pattern);
        EXPECT_EQ(scenario.info.folder("/base"), std::filesystem::path(scenario.folder));
        EXPECT_EQ(scenario.info.description(), scenario.description);
        EXPECT_EQ(scenario.info.debugDescription(), scenario.debugDescription);
    }
}

// The root is found from the family name alone. In /a/family/b/family/v1 the later match counts,
// so the answer is /a/family/b and not /a.
TEST(ModelInfo, theRepositoryRootIsTheParentOfTheLastFamilyFolderOnThePath)
{
    const ModelInfo info { "v1", "small", "family", MLComputeUnits::all };
    struct Case {
        const char* path;
        std::optional<std::filesystem::path> root;
    };
    // Rows without the small folder still resolve, and /root/other/v1/small does not, although it
    // holds both the version and the variant. A trailing slash changes nothing.
    const Case cases[] = {
        { "/root/family/v1/small/Model.mlmodelc", std::filesystem::path("/root") },
        { "/root/family/v1/small/Model.mlmodelc/", std::filesystem::path("/root") },
        { "/a/family/b/family/v1", std::filesystem::path("/a/family/b") },
        { "/family", std::filesystem::path("/") },
        { "/root/other/v1/small", std::nullopt },
        // A relative path whose only component is the family has no parent to answer.
        { "family/v1", std::nullopt },
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.path);
        EXPECT_EQ(info.repositoryRoot(scenario.path), scenario.root);
    }
}
