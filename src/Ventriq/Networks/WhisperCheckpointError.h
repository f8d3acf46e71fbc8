// WhisperCheckpointError.h - a Whisper checkpoint or compiled weight file that cannot be used.
//
// The message always names the file and, where one is at fault, the tensor.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Ventriq::Networks {

class WhisperCheckpointError : public std::runtime_error {
public:
    enum class Kind {
        // A required file is missing or unreadable.
        missingFile,
        // config.json, generation_config.json, the shard index or a tokenizer file is not what it must be.
        malformedConfig,
        // The shard index names a file that is not a plain file inside the checkpoint folder, or a file
        // is a link that leads out of its folder.
        outsideFolder,
        // A tensor the network needs is absent.
        missingTensor,
        // A tensor has the wrong shape or element type for the configuration.
        wrongTensor,
    };

    WhisperCheckpointError(Kind kind, const std::filesystem::path& file, const std::string& reason)
        : std::runtime_error("Cannot use Whisper checkpoint file " + file.string() + ": " + reason)
        , m_kind(kind)
        , m_file(file)
    {
    }

    Kind kind() const { return m_kind; }
    const std::filesystem::path& file() const { return m_file; }

private:
    Kind m_kind;
    std::filesystem::path m_file;
};

} // namespace Ventriq::Networks
