// NemoArchive.h - the publisher's checkpoint archive: a tar file (plain or gzip-compressed) whose
// members are named "./<name>". Read in one pass: the YAML configuration and the tokenizer's model into
// memory (both small), the state dict's zip copied to a file for reading by seeking.
//
// A plain function; blocks on the disk.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace ParakeetASR::Nemo {

struct NemoContents {
    std::string configuration; // model_config.yaml
    // Every member whose name ends in "tokenizer.model", by member name.
    std::map<std::string, std::string> tokenizers;
    std::filesystem::path checkpoint; // model_weights.ckpt, copied out
};

// Whether the archive must hold a tokenizer model (a recogniser's does; a diarizer's has none).
enum class TokenizerMember { required, optional };

// Reads `archive`, copying model_weights.ckpt to `checkpointFile` (created or replaced) and nothing else
// to disk. Throws ModelFolderError naming the archive and the member: not a tar archive, a member named
// with ".." or an absolute path, a link or device member, a member given twice, a required member
// missing, a member over its size limit, an empty or sparse checkpoint, a checkpoint larger than the
// archive can expand to (16 times its size) or than the disk has room for.
NemoContents readNemoArchive(const std::filesystem::path& archive, const std::filesystem::path& checkpointFile,
    TokenizerMember tokenizer = TokenizerMember::required);

} // namespace ParakeetASR::Nemo
