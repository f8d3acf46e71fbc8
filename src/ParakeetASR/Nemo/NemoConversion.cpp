// NemoConversion.cpp - archive, configuration, vocabulary and state dict checked against each other,
// then the model-folder writer fed one tensor at a time.
#include "ParakeetASR/Nemo/NemoConversion.h"

#include "ParakeetASR/Nemo/NemoArchive.h"
#include "ParakeetASR/Nemo/NemoConfiguration.h"
#include "ParakeetASR/Nemo/SentencePiecePieces.h"
#include "ParakeetASR/Nemo/TorchCheckpoint.h"
#include "ParakeetASR/Networks/ModelFolderError.h"

namespace ParakeetASR::Nemo {

namespace fs = std::filesystem;
using Networks::ModelFolderError;

namespace {

    const std::string partialFolderName = ".partial";

    // The tokenizer model the configuration names, else the archive's only one.
    const std::string& chooseTokenizer(
        const NemoContents& contents, const NemoConfiguration& configuration, const std::string& label)
    {
        if (configuration.tokenizerMember) {
            auto it = contents.tokenizers.find(*configuration.tokenizerMember);
            if (it == contents.tokenizers.end())
                throw ModelFolderError(label + ": holds no member '" + *configuration.tokenizerMember
                    + "', which tokenizer.model_path names");
            return it->second;
        }
        if (contents.tokenizers.size() != 1)
            throw ModelFolderError(label + ": holds several tokenizer models and the configuration names none");
        return contents.tokenizers.begin()->second;
    }

    std::vector<std::string> pieces(
        const NemoContents& contents, const NemoConfiguration& configuration, const std::string& label)
    {
        std::vector<std::string> pieces
            = readSentencePiecePieces(chooseTokenizer(contents, configuration, label), label + " tokenizer model");
        const auto vocabulary = static_cast<std::size_t>(configuration.checkpoint.vocabulary);
        if (pieces.size() != vocabulary)
            throw ModelFolderError(label + ": the tokenizer model holds " + std::to_string(pieces.size())
                + " pieces but decoder.vocab_size is " + std::to_string(vocabulary));
        if (configuration.vocabulary && *configuration.vocabulary != pieces)
            throw ModelFolderError(label + ": joint.vocabulary differs from the tokenizer model's pieces");
        return pieces;
    }

} // namespace

bool isCompleteModelFolder(const fs::path& folder)
{
    std::error_code error;
    for (std::string_view entry : modelFolderEntries) {
        if (!fs::exists(folder / entry, error))
            return false;
    }
    return true;
}

void convertNemo(
    const fs::path& archive, const fs::path& destination, Networks::ParakeetModelFolder::WeightFormat format)
{
    const std::string label = archive.filename().string();
    const fs::path partial = destination / partialFolderName;
    std::error_code error;
    try {
        fs::create_directories(destination);
        fs::remove_all(partial);
        fs::create_directories(partial);
    } catch (const fs::filesystem_error& failure) {
        throw ModelFolderError(destination.string() + ": cannot be written (" + failure.what() + ")");
    }
    try {
        const fs::path converted = partial / "folder";
        {
            const NemoContents contents = readNemoArchive(archive, partial / "model_weights.ckpt");
            const NemoConfiguration configuration = readNemoConfiguration(contents.configuration);
            const std::string vocabulary
                = Networks::ParakeetModelFolder::vocabularyJson(pieces(contents, configuration, label));
            TorchCheckpoint checkpoint(contents.checkpoint);
            Networks::ParakeetModelFolder::write(
                configuration.checkpoint, checkpoint, vocabulary, converted, format, "model_config.yaml");
        }
        fs::remove(partial / "model_weights.ckpt");
        // An interrupted move leaves no config.json, so the folder never looks complete half-replaced.
        fs::remove(destination / "config.json");
        for (std::string_view entry : modelFolderEntries) {
            fs::remove_all(destination / entry);
            fs::rename(converted / entry, destination / entry);
        }
        fs::remove_all(partial);
    } catch (const fs::filesystem_error& failure) {
        fs::remove_all(partial, error);
        throw ModelFolderError(destination.string() + ": cannot be written (" + failure.what() + ")");
    } catch (...) {
        fs::remove_all(partial, error);
        throw;
    }
}

} // namespace ParakeetASR::Nemo
