/*
 * Builds small model trees in a temporary folder and checks which of them the scan accepts. A
 * language folder counts when it has an acoustic model, a language model and a dictionary, and its
 * name gives the locale, so en-us becomes en_US. The files hold a single byte, since the scan goes
 * by names and layout.
 */
#include "Platform/Speech/InstalledSpeechModel.h"

#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace Platform::Speech;
namespace fs = std::filesystem;

namespace {

class ModelRoot : public ::testing::Test {
protected:
    void SetUp() override { root = folder.path(); }

    // Creates the parent folders first, because opening an ofstream does not create them.
    void touch(const fs::path& relative)
    {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "x";
    }
    // A folder laid out like the distribution's packages.
    void completeModel(const std::string& name, const std::string& dictionary)
    {
        // For "fr" and "fr.dict" this gives fr/fr/mdef, fr/fr.lm.bin and fr/fr.dict.
        touch(name + "/" + name + "/mdef");
        touch(name + "/" + name + ".lm.bin");
        touch(name + "/" + dictionary);
    }

    Tavrin::Testing::TemporaryFolder folder;
    fs::path root;
};

} // namespace

TEST_F(ModelRoot, onlyCompleteLanguageFoldersCountAndNameTheirLocale)
{
    completeModel("en-us", "cmudict-en-us.dict");
    completeModel("fr", "fr.dict");
    touch("de-de/de-de/mdef"); // no language model, no dictionary
    touch("de-de/cmudict-de-de.dict");
    // This folder has the three parts, so its name alone keeps it out of the result.
    completeModel("README-stuff", "x.dict");
    touch("es-es/es-es.lm.bin"); // no acoustic model
    touch("es-es/es-es.dict");
    touch("loose-file.txt");

    const auto models = scanInstalledSpeechModels(root);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].locale, "en_US");
    EXPECT_EQ(models[0].acousticModel, root / "en-us" / "en-us");
    EXPECT_EQ(models[0].languageModel, root / "en-us" / "en-us.lm.bin");
    EXPECT_EQ(models[0].dictionary, root / "en-us" / "cmudict-en-us.dict");
    EXPECT_EQ(models[1].locale, "fr");

    EXPECT_TRUE(findInstalledSpeechModel(root, "en_US"));
    EXPECT_FALSE(findInstalledSpeechModel(root, "en-US")) << "identifiers match exactly";
    EXPECT_FALSE(findInstalledSpeechModel(root, "de_DE"));
}

TEST_F(ModelRoot, aMissingRootHasNoModels)
{
    EXPECT_TRUE(scanInstalledSpeechModels(root / "nowhere").empty());
    EXPECT_TRUE(scanInstalledSpeechModels(root).empty());
}
