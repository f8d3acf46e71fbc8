// WhisperCheckpointRepositories.h - which publisher repository on the model hub holds the checkpoint a
// Whisper variant folder is converted from, and which of its files the conversion needs.
//
// Plain functions over fixed tables; any thread.
#pragma once

#include "TavrinMac/ModelDownloads/RemoteFile.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TavrinMac {

// "owner/name" of the checkpoint repository for a variant folder name; nothing for a variant the
// table does not know.
std::optional<std::string> whisperCheckpointRepository(std::string_view variant);

// The files of a repository listing that conversion needs, in listing order: config.json,
// generation_config.json, the tokenizer files and the safetensors weights (model.safetensors, or the
// shard index with the shards). Other weight formats and files in folders are left out. Empty when
// the listing holds no safetensors weights.
std::vector<RemoteFile> whisperCheckpointFiles(const std::vector<RemoteFile>& listing);

// True for a weight file among those (it is converted; the others are configuration or tokenizer).
bool isWhisperWeightFile(const RemoteFile& file);

} // namespace TavrinMac
