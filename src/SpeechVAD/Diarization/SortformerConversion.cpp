// SortformerConversion.cpp - archive, configuration and state dict checked against each other, then the
// network folder, the front-end buffers and the configuration written, one tensor at a time.
#include "SpeechVAD/Diarization/SortformerConversion.h"

#include "ParakeetASR/Nemo/NemoArchive.h"
#include "ParakeetASR/Nemo/NemoConfiguration.h"
#include "ParakeetASR/Nemo/TorchCheckpoint.h"
#include "ParakeetASR/Networks/ModelFolderError.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/MLMultiArray.h"
#include "Platform/Tensor/Safetensors.h"
#include "Platform/Tensor/SafetensorsError.h"
#include "SpeechVAD/Diarization/SortformerArchitecture.h"
#include "SpeechVAD/Diarization/SortformerCheckpointConfig.h"
#include "SpeechVAD/Diarization/SortformerConversionError.h"
#include "SpeechVAD/Diarization/SortformerCoreMLModel.h"

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>

namespace SpeechVAD {

namespace fs = std::filesystem;
using Platform::Tensor::DType;
using Platform::Tensor::SafetensorsWriter;
using Platform::Tensor::Tensor;

namespace {

    const std::string sortformerWorkFolderName = ".sortformer-conversion";
    const std::string sortformerConfigurationMember = "model_config.yaml";
    const std::string sortformerWeightsMember = "model_weights.ckpt";

    std::string describeSortformerShape(const Platform::Tensor::Shape& shape)
    {
        return Platform::ModelRuntime::MLMultiArray::describeShape(shape);
    }

    // Left in the checkpoint: the speaker head of training and the batch norms' step counters.
    bool isDroppedSortformerTensor(const std::string& name)
    {
        return name.starts_with("sortformer_modules.hidden_to_spks.") || name.ends_with(".num_batches_tracked");
    }

    bool isSortformerNetworkTensor(const std::string& name)
    {
        return name.starts_with("encoder.") || name.starts_with("sortformer_modules.")
            || name.starts_with("transformer_encoder.");
    }

    void checkSortformerTensors(
        const SortformerCheckpointConfig& config, const ParakeetASR::Nemo::TorchCheckpoint& checkpoint)
    {
        const auto held = checkpoint.describe();
        auto expectAll = [&](const std::map<std::string, Platform::Tensor::Shape>& expected) {
            for (const auto& [name, shape] : expected) {
                auto it = held.find(name);
                if (it == held.end())
                    throw SortformerConversionError(sortformerWeightsMember + ": tensor '" + name + "' is missing");
                if (it->second.shape != shape)
                    throw SortformerConversionError(sortformerWeightsMember + ": tensor '" + name + "' has shape "
                        + describeSortformerShape(it->second.shape) + " but " + sortformerConfigurationMember
                        + " gives " + describeSortformerShape(shape));
                if (!it->second.floating)
                    throw SortformerConversionError(
                        sortformerWeightsMember + ": tensor '" + name + "' is not floating-point");
            }
        };
        const auto network = config.networkTensors();
        expectAll(network);
        expectAll(config.frontEndTensors());
        for (const auto& [name, description] : held) {
            if (isSortformerNetworkTensor(name) && !isDroppedSortformerTensor(name) && !network.contains(name))
                throw SortformerConversionError(sortformerWeightsMember + ": tensor '" + name
                    + "' has no place in the model " + sortformerConfigurationMember + " describes");
        }
    }

    // The tensor as float32 of the shape it was checked to have.
    Tensor readCheckedSortformerTensor(
        ParakeetASR::Nemo::TorchCheckpoint& checkpoint, const std::string& name, const Platform::Tensor::Shape& shape)
    {
        Tensor tensor = checkpoint.read(name);
        if (tensor.shape() != shape)
            throw SortformerConversionError(
                sortformerWeightsMember + ": tensor '" + name + "' changed shape while read");
        return tensor.astype(DType::f32);
    }

    void writeSortformerNetwork(const SortformerCheckpointConfig& config,
        ParakeetASR::Nemo::TorchCheckpoint& checkpoint, const fs::path& folder, const std::stop_token& stop)
    {
        fs::create_directories(folder);
        sortformerManifest(config.bands, SortformerCoreMLModel::defaultChunkFrames,
            SortformerCoreMLModel::defaultSpkcacheFrames, SortformerCoreMLModel::defaultFifoFrames, config.width,
            config.speakers)
            .write(folder);
        const auto tensors = config.networkTensors();
        std::vector<SafetensorsWriter::Planned> planned;
        for (const auto& [name, shape] : tensors)
            planned.push_back({ name, DType::f32, shape });
        // Batch norms stay as they are: the shared conformer layer folds them into its kernel on load.
        SafetensorsWriter writer(folder / std::string(sortformerWeightFileName), std::move(planned),
            { { "xscaling", config.scaleInput ? "true" : "false" },
                { "transformer_heads", std::to_string(config.transformerHeads) } });
        for (const SafetensorsWriter::Planned& next : std::vector(writer.order())) {
            Platform::Async::throwIfCancelled(stop);
            writer.write(next.name, readCheckedSortformerTensor(checkpoint, next.name, next.shape));
        }
        writer.finish();
    }

    void writeSortformerFrontEnd(
        const SortformerCheckpointConfig& config, ParakeetASR::Nemo::TorchCheckpoint& checkpoint, const fs::path& file)
    {
        const auto shapes = config.frontEndTensors();
        const std::string windowName = "preprocessor.featurizer.window", bankName = "preprocessor.featurizer.fb";
        const std::int64_t bins = config.fftSize / 2 + 1;
        std::map<std::string, Tensor> tensors;
        tensors["window"] = readCheckedSortformerTensor(checkpoint, windowName, shapes.at(windowName));
        tensors["fb"]
            = readCheckedSortformerTensor(checkpoint, bankName, shapes.at(bankName)).reshape({ config.bands, bins });
        Platform::Tensor::Safetensors::save(file, tensors);
    }

    void writeSortformerText(const fs::path& path, const std::string& text)
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream << text;
        stream.flush();
        if (!stream)
            throw fs::filesystem_error("cannot be written", path, std::make_error_code(std::errc::io_error));
    }

    // Everything of the conversion in `work`; the entries move into `destination` afterwards.
    void convertSortformerInto(const fs::path& nemo, const fs::path& work, const std::stop_token& stop)
    {
        const ParakeetASR::Nemo::NemoContents contents = ParakeetASR::Nemo::readNemoArchive(
            nemo, work / sortformerWeightsMember, ParakeetASR::Nemo::TokenizerMember::optional);
        Platform::Async::throwIfCancelled(stop);
        const SortformerCheckpointConfig config = SortformerCheckpointConfig::fromJson(
            ParakeetASR::Nemo::readNemoYaml(contents.configuration, sortformerConfigurationMember),
            sortformerConfigurationMember);
        {
            ParakeetASR::Nemo::TorchCheckpoint checkpoint(contents.checkpoint, sortformerWeightsMember);
            checkSortformerTensors(config, checkpoint);
            const fs::path converted = work / "folder";
            writeSortformerNetwork(config, checkpoint, converted / sortformerNetworkFolderName, stop);
            writeSortformerFrontEnd(config, checkpoint, converted / sortformerFrontEndFileName);
            writeSortformerText(converted / sortformerConfigFileName,
                config.diarizerConfigJson(SortformerCoreMLModel::defaultChunkFrames,
                    SortformerCoreMLModel::defaultSpkcacheFrames, SortformerCoreMLModel::defaultFifoFrames));
        }
        fs::remove(work / sortformerWeightsMember);
        Platform::Async::throwIfCancelled(stop);
    }

    // The entries of a converted folder, config.json last.
    constexpr std::array<std::string_view, 3> sortformerFolderEntries { sortformerNetworkFolderName,
        sortformerFrontEndFileName, sortformerConfigFileName };

    void moveSortformerFolderIntoPlace(const fs::path& converted, const fs::path& destination)
    {
        // An interrupted move leaves no config.json, so the folder never looks complete half-replaced.
        fs::remove(destination / sortformerConfigFileName);
        for (std::string_view entry : sortformerFolderEntries) {
            fs::remove_all(destination / entry);
            fs::rename(converted / entry, destination / entry);
        }
    }

    std::string namingSortformerArchive(const std::string& label, const std::string& message)
    {
        return message.starts_with(label + ":") ? message : label + ": " + message;
    }

} // namespace

bool isCompleteSortformerFolder(const fs::path& folder)
{
    std::error_code error;
    return fs::exists(folder / sortformerConfigFileName, error)
        && fs::exists(folder / sortformerFrontEndFileName, error)
        && fs::exists(folder / sortformerNetworkFolderName / "model.json", error);
}

void convertSortformerNemo(const fs::path& nemo, const fs::path& destinationFolder, std::stop_token stop)
{
    const std::string label = nemo.filename().string();
    const fs::path work = destinationFolder / sortformerWorkFolderName;
    std::error_code error;
    const bool createdDestination = !fs::exists(destinationFolder, error);
    auto cleanUp = [&] {
        fs::remove_all(work, error);
        if (createdDestination)
            fs::remove(destinationFolder, error); // only when empty: nothing else was there
    };
    try {
        fs::create_directories(destinationFolder);
        fs::remove_all(work);
        fs::create_directories(work);
        convertSortformerInto(nemo, work, stop);
        moveSortformerFolderIntoPlace(work / "folder", destinationFolder);
        fs::remove_all(work);
    } catch (const ParakeetASR::Networks::ModelFolderError& failure) {
        cleanUp();
        throw SortformerConversionError(namingSortformerArchive(label, failure.what()));
    } catch (const SortformerConversionError& failure) {
        cleanUp();
        throw SortformerConversionError(namingSortformerArchive(label, failure.what()));
    } catch (const Platform::Tensor::SafetensorsError& failure) {
        cleanUp();
        throw SortformerConversionError(label + ": " + failure.what());
    } catch (const Platform::ModelRuntime::MLModelError& failure) {
        cleanUp();
        throw SortformerConversionError(label + ": " + failure.what());
    } catch (const fs::filesystem_error& failure) {
        cleanUp();
        throw SortformerConversionError(
            label + ": " + destinationFolder.string() + " cannot be written (" + failure.what() + ")");
    } catch (...) {
        cleanUp();
        throw;
    }
}

} // namespace SpeechVAD
