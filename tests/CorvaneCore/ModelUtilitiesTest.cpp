/*
 * Builds small model folders on disk and checks which path is chosen for a compiled model or a
 * package, by name or as the first one found. Choosing by name answers with a path even when
 * nothing exists, whereas the search for a first model reports absence or throws. Dimension
 * lookups work on a description made in memory and give no value for whatever is not declared.
 */
#include "CorvaneCore/ModelUtilities.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using Tavrin::Testing::TemporaryFolder;
namespace fs = std::filesystem;
namespace ModelUtilities = CorvaneCore::ModelUtilities;

namespace {

void makePackage(const fs::path& folder, const std::string& name)
{
    // Creates the whole nested layout, since the path returned for a package is the model file
    // deep inside it and not the package folder.
    fs::create_directories(folder / (name + ".mlpackage/Data/com.apple.CoreML"));
    // The one-letter content is enough because detection goes by paths and does not parse the
    // model. The temporary stream closes at the end of the statement, so the file is complete on
    // return.
    std::ofstream(folder / (name + ".mlpackage/Data/com.apple.CoreML/model.mlmodel")) << "x";
}

} // namespace

TEST(ModelUtilities, prefersTheCompiledModelAndFallsBackToThePackageOnlyWhenAlone)
{
    TemporaryFolder folder;
    const fs::path compiled = folder.path() / "AudioEncoder.mlmodelc";
    const fs::path package = folder.path() / "AudioEncoder.mlpackage/Data/com.apple.CoreML/model.mlmodel";
    // Nothing exists yet, and the compiled path is still returned, so a result is no proof that
    // the model is there.
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path(), "AudioEncoder"), compiled);
    makePackage(folder.path(), "AudioEncoder");
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path(), "AudioEncoder"), package);
    // Now both forms exist, and the compiled one wins over the package.
    fs::create_directory(compiled);
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path(), "AudioEncoder"), compiled);
}

TEST(ModelUtilities, searchesSubfoldersOnlyWhenAsked)
{
    TemporaryFolder folder;
    // The model lies two levels down, so the search must descend through more than the direct
    // subfolders.
    fs::create_directories(folder.path() / "nested/deeper/TextDecoder.mlmodelc");
    const fs::path direct = folder.path() / "TextDecoder.mlmodelc";
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path(), "TextDecoder", false), direct);
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path(), "TextDecoder", true),
        folder.path() / "nested/deeper/TextDecoder.mlmodelc");
    // A search without a match, or in a missing folder, falls back to the direct compiled path
    // instead of failing.
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path(), "MelSpectrogram", true),
        folder.path() / "MelSpectrogram.mlmodelc");
    EXPECT_EQ(
        ModelUtilities::detectModelURL(folder.path() / "missing", "X", true), folder.path() / "missing/X.mlmodelc");
}

TEST(ModelUtilities, findsTheFirstModelOrPassesTheListingErrorOn)
{
    TemporaryFolder folder;
    EXPECT_EQ(ModelUtilities::findFirstModel(folder.path()), std::nullopt);
    makePackage(folder.path(), "Mel");
    EXPECT_EQ(ModelUtilities::findFirstModel(folder.path()),
        folder.path() / "Mel.mlpackage/Data/com.apple.CoreML/model.mlmodel");
    fs::create_directory(folder.path() / "Encoder.mlmodelc");
    EXPECT_EQ(ModelUtilities::findFirstModel(folder.path()), folder.path() / "Encoder.mlmodelc");
    // An empty folder gives no value, but one that can't be listed throws, so callers can tell the
    // two apart.
    EXPECT_THROW(ModelUtilities::findFirstModel(folder.path() / "missing"), fs::filesystem_error);
}

TEST(ModelUtilities, readsDeclaredDimensionsOfInputsAndOutputsSeparately)
{
    Platform::ModelRuntime::MLModelDescription description;
    description.inputs.push_back({ "key_cache", { 1, 1536, 1, 448 } });
    description.outputs.push_back({ "logits", { 1, 1, 51865 } });
    EXPECT_EQ(ModelUtilities::inputDimension(description, "key_cache", 1), 1536);
    EXPECT_EQ(ModelUtilities::outputDimension(description, "logits", 2), 51865);
    EXPECT_EQ(ModelUtilities::inputDimension(description, "logits", 2), std::nullopt);
    EXPECT_EQ(ModelUtilities::outputDimension(description, "key_cache", 1), std::nullopt);
    // The shape has four dimensions, at positions 0 to 3, so position 4 is out of range and gives
    // no value. An absent description is answered the same way.
    EXPECT_EQ(ModelUtilities::inputDimension(description, "key_cache", 4), std::nullopt);
    EXPECT_EQ(ModelUtilities::inputDimension(nullptr, "key_cache", 1), std::nullopt);
}
