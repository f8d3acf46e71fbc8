// SafetensorsWeightsTest.cpp - loading a model folder's weights into the segmentation network: every
// parameter with its exact shape or nothing at all, and bad files refused with an error naming the
// problem (also run under AddressSanitizer).
#include "SpeechVAD/SafetensorsWeights.h"

#include "MLXCommon/WeightLoadingError.h"
#include "Platform/Tensor/Safetensors.h"
#include "Platform/Tensor/nn/UpdateError.h"
#include "SpeechVAD/Segmentation/PyannoteVADModel.h"
#include "SpeechVAD/Segmentation/SegmentationModel.h"

#include "DiarizationFixtures.h"
#include "Support/TemporaryFolder.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

using namespace SpeechVAD;
namespace fs = std::filesystem;
using Platform::Tensor::Tensor;

namespace {

using Tavrin::Testing::fileText;

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

fs::path sharedWeights() { return Tavrin::Testing::segmentationWeightsFolder() / "model.safetensors"; }

// The shared weight file with its JSON header passed through `edit` (the length field follows).
std::string withEditedHeader(const std::function<std::string(std::string)>& edit)
{
    const std::string bytes = fileText(sharedWeights());
    std::uint64_t length = 0;
    std::memcpy(&length, bytes.data(), 8);
    std::string header = edit(bytes.substr(8, length));
    const std::uint64_t newLength = header.size();
    std::string result(8, '\0');
    std::memcpy(result.data(), &newLength, 8);
    return result + header + bytes.substr(8 + length);
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The shared tensors after `change`, saved as a new file.
std::string editedTensors(const std::function<void(std::map<std::string, Tensor>&)>& change)
{
    auto tensors = Platform::Tensor::Safetensors::load(sharedWeights()).tensors;
    change(tensors);
    Tavrin::Testing::TemporaryFolder scratch;
    Platform::Tensor::Safetensors::save(scratch.path() / "edited.safetensors", tensors);
    return fileText(scratch.path() / "edited.safetensors");
}

} // namespace

TEST(SafetensorsWeights, loadsEveryParameterAndIgnoresNamesTheNetworkLacks)
{
    Tavrin::Testing::TemporaryFolder folder;
    writeBytes(folder.path() / "model.safetensors",
        editedTensors([](auto& tensors) { tensors.emplace("extra.unused", Tensor::ones({ 3 })); }));
    SegmentationModel model(SegmentationConfig::defaultConfig());
    loadSafetensorsWeights(model, folder.path());
    const auto expected = Platform::Tensor::Safetensors::load(sharedWeights()).tensors;
    for (const auto& [name, tensor] : model.parameters())
        ASSERT_EQ(tensor.toFloats(), expected.at(name).toFloats()) << name;
}

TEST(SafetensorsWeights, badWeightFilesFailNamingTheProblemAndLeaveNoModel)
{
    struct Case {
        const char* name;
        std::function<std::string()> file; // empty: no model.safetensors at all
        std::string messagePart;
    };
    const std::vector<Case> cases {
        { "missing file", {}, "No safetensors files found in: " },
        { "missing key", [] { return editedTensors([](auto& tensors) { tensors.erase("lstm_bwd.layers.2.Wh"); }); },
            "Parameter 'lstm_bwd.layers.2.Wh' not set by weight update" },
        { "wrong shape",
            [] {
                return editedTensors([](auto& tensors) { tensors["sincnet.norm.0.weight"] = Tensor::ones({ 60 }); });
            },
            "Shape mismatch for parameter 'sincnet.norm.0.weight'" },
        { "truncated file",
            [] {
                const std::string bytes = fileText(sharedWeights());
                return bytes.substr(0, bytes.size() / 2);
            },
            "Malformed safetensors file " },
        { "offset past the data",
            [] {
                return withEditedHeader([](std::string header) {
                    return replaced(header, "\"data_offsets\":[0,28]", "\"data_offsets\":[7000000,7000028]");
                });
            },
            "'classifier.bias' lies outside the data area" },
        { "header length past the end", [] { return fileText(sharedWeights()).substr(0, 100); },
            "header length runs past the end of the file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tavrin::Testing::TemporaryFolder folder;
        if (c.file)
            writeBytes(folder.path() / "model.safetensors", c.file());
        std::shared_ptr<PyannoteVADModel> model;
        try {
            model = PyannoteVADModel::load(folder.path(), VADConfig::pyannoteDefault);
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
            if (!c.file) {
                EXPECT_EQ(std::string(error.what()),
                    "No safetensors files found in: " + (folder.path() / "model.safetensors").string());
            }
        }
        EXPECT_EQ(model, nullptr);
    }
}

TEST(SafetensorsWeights, aFileThatDoesNotFitChangesNoParameter)
{
    Tavrin::Testing::TemporaryFolder folder;
    // Every parameter fits but one, the last in name order.
    writeBytes(folder.path() / "model.safetensors",
        editedTensors([](auto& tensors) { tensors["sincnet.wav_norm.weight"] = Tensor::ones({ 2 }); }));
    SegmentationModel model(SegmentationConfig::defaultConfig());
    const auto before = model.parameters();
    EXPECT_THROW(loadSafetensorsWeights(model, folder.path()), Platform::Tensor::nn::UpdateError);
    for (const auto& [name, tensor] : model.parameters())
        ASSERT_EQ(tensor.toFloats(), before.at(name).toFloats()) << name;
}
