// WhisperCheckpoint.cpp - config, single or sharded safetensors, and the checks between them.
#include "Ventriq/Networks/WhisperCheckpoint.h"

#include "AudioCommon/Tokenizers/PretrainedTokenizer.h"
#include "AudioCommon/Tokenizers/TokenizerError.h"
#include "Ventriq/Networks/WhisperCheckpointError.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace Ventriq::Networks {
namespace {

    namespace fs = std::filesystem;
    using Kind = WhisperCheckpointError::Kind;
    using Platform::Tensor::SafetensorsEntry;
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
        if (auto real = whisperFileInsideFolder(path))
            return *real;
        throw WhisperCheckpointError(Kind::missingFile, path, "shard named by the index is missing");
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
    void addEntries(std::map<std::string, WhisperCheckpointTensor>& tensors, const fs::path& file,
        std::vector<SafetensorsEntry> entries)
    {
        for (auto& entry : entries) {
            std::string key = entry.name.starts_with(modelPrefix) ? entry.name.substr(modelPrefix.size()) : entry.name;
            tensors.insert_or_assign(std::move(key), WhisperCheckpointTensor { file, std::move(entry) });
        }
    }

    std::map<std::string, SafetensorsEntry> entriesByName(const std::map<std::string, WhisperCheckpointTensor>& tensors)
    {
        std::map<std::string, SafetensorsEntry> entries;
        for (const auto& [name, tensor] : tensors)
            entries.emplace(name, tensor.entry);
        return entries;
    }

    // The files a variant keeps, held to the engine's own limits before anything is written: none larger
    // than the engine reads, tokenizer.json a tokenizer it loads, tokenizer_config.json a JSON object.
    void checkTokenizerFiles(const std::map<std::string, fs::path>& files)
    {
        constexpr std::uintmax_t limit = AudioCommon::PretrainedTokenizer::maximumFileSize;
        for (const auto& [name, path] : files) {
            std::error_code error;
            const auto size = fs::file_size(path, error);
            if (error)
                throw WhisperCheckpointError(Kind::missingFile, path, "unreadable");
            if (size > limit)
                throw WhisperCheckpointError(Kind::malformedConfig, path,
                    "larger than " + std::to_string(limit) + " bytes, the most the engine reads");
            if (name != "tokenizer.json" && name != "tokenizer_config.json")
                continue;
            std::ifstream stream(path, std::ios::binary);
            std::stringstream text;
            text << stream.rdbuf();
            if (!stream || text.str().size() != size)
                throw WhisperCheckpointError(Kind::missingFile, path, "unreadable");
            try {
                if (name == "tokenizer.json") {
                    AudioCommon::PretrainedTokenizer::fromJson(text.str());
                } else if (!nlohmann::json::parse(text.str()).is_object()) {
                    throw WhisperCheckpointError(Kind::malformedConfig, path, "not a JSON object");
                }
            } catch (const AudioCommon::TokenizerError& refused) {
                throw WhisperCheckpointError(Kind::malformedConfig, path,
                    std::string("not a tokenizer the engine loads (") + refused.what() + ")");
            } catch (const nlohmann::json::exception& parseError) {
                throw WhisperCheckpointError(
                    Kind::malformedConfig, path, std::string("not valid JSON (") + parseError.what() + ")");
            }
        }
    }

} // namespace

WhisperCheckpointIndex WhisperCheckpointIndex::inspect(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw WhisperCheckpointError(Kind::missingFile, folder, "not a folder");
    WhisperCheckpointIndex checkpoint;
    checkpoint.dimensions = WhisperDimensions::fromConfig(folder / "config.json", folder / "generation_config.json");

    const fs::path single = folder / "model.safetensors";
    const fs::path index = folder / "model.safetensors.index.json";
    std::vector<WhisperTensorLayout> layouts = checkpoint.dimensions.encoderTensors();
    const auto decoder = checkpoint.dimensions.decoderTensors();
    layouts.insert(layouts.end(), decoder.begin(), decoder.end());

    if (fs::exists(fs::symlink_status(index, error))) {
        const auto realIndex = whisperFileInsideFolder(index);
        if (!realIndex)
            throw WhisperCheckpointError(Kind::missingFile, index, "missing or not a file");
        const auto shards = readIndex(*realIndex);
        std::set<std::string> files;
        for (const auto& [name, file] : shards)
            files.insert(file);
        for (const std::string& file : files) {
            const fs::path path = shardPath(folder, file, index);
            auto header = Platform::Tensor::Safetensors::readHeader(path);
            std::set<std::string> names;
            for (const auto& entry : header.entries)
                names.insert(entry.name);
            for (const auto& [name, shard] : shards) {
                if (shard == file && !names.contains(name))
                    throw WhisperCheckpointError(
                        Kind::missingTensor, folder / file, "tensor '" + name + "' named by the index is missing");
            }
            addEntries(checkpoint.tensors, path, std::move(header.entries));
        }
        checkWhisperTensors(entriesByName(checkpoint.tensors), layouts, index);
    } else if (fs::exists(fs::symlink_status(single, error))) {
        const auto real = whisperFileInsideFolder(single);
        if (!real)
            throw WhisperCheckpointError(Kind::missingFile, single, "missing or not a file");
        addEntries(checkpoint.tensors, *real, Platform::Tensor::Safetensors::readHeader(*real).entries);
        checkWhisperTensors(entriesByName(checkpoint.tensors), layouts, single);
    } else {
        throw WhisperCheckpointError(
            Kind::missingFile, single, "the folder has neither this file nor model.safetensors.index.json");
    }
    for (std::string_view name : whisperTokenizerFiles) {
        const fs::path path = folder / name;
        if (!fs::exists(fs::symlink_status(path, error)))
            continue;
        if (auto real = whisperFileInsideFolder(path))
            checkpoint.tokenizerFiles.emplace(std::string(name), *real);
        else
            throw WhisperCheckpointError(Kind::missingFile, path, "not a readable file");
    }
    checkTokenizerFiles(checkpoint.tokenizerFiles);
    return checkpoint;
}

WhisperCheckpoint WhisperCheckpoint::read(const fs::path& folder)
{
    const WhisperCheckpointIndex index = WhisperCheckpointIndex::inspect(folder);
    WhisperCheckpoint checkpoint;
    checkpoint.dimensions = index.dimensions;
    std::map<fs::path, std::unique_ptr<Platform::Tensor::SafetensorsReader>> readers;
    for (const auto& [name, tensor] : index.tensors) {
        auto& reader = readers[tensor.file];
        if (!reader)
            reader = std::make_unique<Platform::Tensor::SafetensorsReader>(tensor.file);
        checkpoint.tensors.emplace(name, reader->read(tensor.entry));
    }
    if (auto tokenizer = index.tokenizerFiles.find("tokenizer.json"); tokenizer != index.tokenizerFiles.end())
        checkpoint.tokenizerFile = tokenizer->second;
    return checkpoint;
}

} // namespace Ventriq::Networks
