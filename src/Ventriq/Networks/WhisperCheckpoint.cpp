// WhisperCheckpoint.cpp - config, single or sharded safetensors, and the checks between them.
#include "Ventriq/Networks/WhisperCheckpoint.h"

#include "Platform/Tensor/Safetensors.h"
#include "Ventriq/Networks/WhisperCheckpointError.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>

namespace Ventriq::Networks {
namespace {

    namespace fs = std::filesystem;
    using Kind = WhisperCheckpointError::Kind;
    using Platform::Tensor::Tensor;

    constexpr std::uintmax_t maxIndexSize = 16 << 20;
    constexpr std::string_view modelPrefix = "model.";

    // A shard name is usable when it is a plain name (no folders, not "." or "..") of a regular file whose
    // real location, after links are followed, is inside the folder.
    fs::path shardPath(const fs::path& folder, const std::string& name, const fs::path& index)
    {
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
            || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
            throw WhisperCheckpointError(
                Kind::outsideFolder, index, "shard '" + name + "' is not a file in the folder");
        const fs::path path = folder / name;
        std::error_code error;
        const fs::path real = fs::canonical(path, error);
        if (error || !fs::is_regular_file(real))
            throw WhisperCheckpointError(Kind::missingFile, path, "shard named by the index is missing");
        const fs::path realFolder = fs::canonical(folder, error);
        if (error || real.parent_path() != realFolder)
            throw WhisperCheckpointError(Kind::outsideFolder, index, "shard '" + name + "' lies outside the folder");
        return real;
    }

    // Shard file name per tensor name, from model.safetensors.index.json.
    std::map<std::string, std::string> readIndex(const fs::path& index)
    {
        std::error_code error;
        const auto size = fs::file_size(index, error);
        if (error)
            throw WhisperCheckpointError(Kind::missingFile, index, "unreadable");
        if (size > maxIndexSize)
            throw WhisperCheckpointError(Kind::malformedConfig, index, "larger than 16 MiB");
        std::ifstream stream(index, std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        nlohmann::json json;
        try {
            json = nlohmann::json::parse(text.str());
        } catch (const nlohmann::json::exception& parseError) {
            throw WhisperCheckpointError(
                Kind::malformedConfig, index, std::string("not valid JSON (") + parseError.what() + ")");
        }
        const auto map = json.is_object() ? json.find("weight_map") : json.end();
        if (map == json.end() || !map->is_object())
            throw WhisperCheckpointError(Kind::malformedConfig, index, "\"weight_map\" is missing or not an object");
        std::map<std::string, std::string> shards;
        for (const auto& [name, file] : map->items()) {
            if (!file.is_string())
                throw WhisperCheckpointError(
                    Kind::malformedConfig, index, "shard of tensor '" + name + "' is not a name");
            shards[name] = file.get<std::string>();
        }
        return shards;
    }

    // Adds the tensors of one weight file, dropping the "model." prefix; other tensors (such as a tied
    // output projection) are kept but never used.
    void addTensors(std::map<std::string, Tensor>& tensors, std::map<std::string, Tensor> loaded)
    {
        for (auto& [name, tensor] : loaded) {
            const std::string key = name.starts_with(modelPrefix) ? name.substr(modelPrefix.size()) : name;
            tensors.insert_or_assign(key, std::move(tensor));
        }
    }

} // namespace

WhisperCheckpoint WhisperCheckpoint::read(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw WhisperCheckpointError(Kind::missingFile, folder, "not a folder");
    WhisperCheckpoint checkpoint;
    checkpoint.dimensions = WhisperDimensions::fromConfig(folder / "config.json", folder / "generation_config.json");

    const fs::path single = folder / "model.safetensors";
    const fs::path index = folder / "model.safetensors.index.json";
    std::vector<WhisperTensorLayout> layouts = checkpoint.dimensions.encoderTensors();
    const auto decoder = checkpoint.dimensions.decoderTensors();
    layouts.insert(layouts.end(), decoder.begin(), decoder.end());

    if (fs::exists(index, error)) {
        const auto shards = readIndex(index);
        std::set<std::string> files;
        for (const auto& [name, file] : shards)
            files.insert(file);
        for (const std::string& file : files) {
            auto loaded = Platform::Tensor::Safetensors::load(shardPath(folder, file, index));
            for (const auto& [name, shard] : shards) {
                if (shard == file && !loaded.tensors.contains(name))
                    throw WhisperCheckpointError(
                        Kind::missingTensor, folder / file, "tensor '" + name + "' named by the index is missing");
            }
            addTensors(checkpoint.tensors, std::move(loaded.tensors));
        }
        checkWhisperTensors(checkpoint.tensors, layouts, index);
    } else if (fs::is_regular_file(single, error)) {
        addTensors(checkpoint.tensors, Platform::Tensor::Safetensors::load(single).tensors);
        checkWhisperTensors(checkpoint.tensors, layouts, single);
    } else {
        throw WhisperCheckpointError(
            Kind::missingFile, single, "the folder has neither this file nor model.safetensors.index.json");
    }
    const fs::path tokenizer = folder / "tokenizer.json";
    if (fs::is_regular_file(tokenizer, error))
        checkpoint.tokenizerFile = tokenizer;
    return checkpoint;
}

} // namespace Ventriq::Networks
