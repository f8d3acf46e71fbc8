// TokenizerLoading.cpp - variant detection, the tokenizer's repository, its search order and download.
#include "Ventriq/Tokenizer/TokenizerLoading.h"

#include "AudioCommon/Tokenizers/PretrainedTokenizer.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Hub/HubClient.h"
#include "Ventriq/Tokenizer/Constants.h"
#include "CorvaneCore/Logging.h"
#include "Ventriq/Results/WhisperError.h"
#include "Ventriq/Tokenizer/WhisperTokenizerWrapper.h"

#include <system_error>

using CorvaneCore::Logging;

namespace Ventriq {

namespace {

    // Maps a model's dimensions to a variant, the variant to a hub repository, and the repository
    // to a tokenizer wrapped for the engine. loadTokenizer searches the local folders first and
    // turns to the hub when none has the file or the one found fails to load. It does not compare
    // the tokenizer with the model; checkVocabularySize does that as a separate call, once both
    // sizes are known.
    const Logging::Separator joinedExactly { "" };

    std::shared_ptr<WhisperTokenizer> wrapped(
        std::shared_ptr<AudioCommon::PretrainedTokenizer> tokenizer, const std::optional<std::filesystem::path>& folder)
    {
        return std::make_shared<WhisperTokenizerWrapper>(std::move(tokenizer), folder);
    }

} // namespace

ModelVariant detectModelVariant(std::int64_t vocabularySize, std::int64_t encoderWidth)
{
    // The vocabulary size picks the family and the encoder width the size within it: 51865 with
    // 768 gives small, while 51864 with 768 gives smallEn.
    if (vocabularySize == 51865) {
        switch (encoderWidth) {
        case 384:
            return ModelVariant::tiny;
        case 512:
            return ModelVariant::base;
        case 768:
            return ModelVariant::small;
        case 1024:
            return ModelVariant::medium;
        case 1280:
            return ModelVariant::largev2;
        default:
            // An unlisted width falls back to base without a log line; just an unknown vocabulary
            // size is reported.
            return ModelVariant::base;
        }
    }
    if (vocabularySize == 51864) {
        switch (encoderWidth) {
        case 384:
            return ModelVariant::tinyEn;
        case 512:
            return ModelVariant::baseEn;
        case 768:
            return ModelVariant::smallEn;
        case 1024:
            return ModelVariant::mediumEn;
        default:
            return ModelVariant::baseEn;
        }
    }
    // One variant has this vocabulary size here, so the encoder width is not looked at.
    if (vocabularySize == 51866)
        return ModelVariant::largev3;
    Logging::error(joinedExactly, "Unrecognized vocabulary size: ", std::to_string(vocabularySize),
        ", defaulting to base variant");
    return ModelVariant::base;
}

std::string tokenizerRepository(ModelVariant variant) { return "openai/whisper-" + std::string(description(variant)); }

bool hasTokenizerFile(const std::filesystem::path& folder)
{
    // The error_code overload keeps exists() from throwing on a file system error, such as a
    // folder that may not be read; the folder then counts as having no tokenizer.
    std::error_code ignored;
    return std::filesystem::exists(folder / "tokenizer.json", ignored);
}

std::optional<std::filesystem::path> findLocalTokenizerFolder(const std::filesystem::path& hubLocation,
    const std::optional<std::filesystem::path>& tokenizerFolder,
    const std::vector<std::filesystem::path>& extraSearchFolders)
{
    // The order is the priority: a copy in the hub location wins over one in the caller's folder,
    // and both win over the extra folders.
    std::vector<std::filesystem::path> searchFolders { hubLocation };
    if (tokenizerFolder)
        searchFolders.push_back(*tokenizerFolder);
    searchFolders.insert(searchFolders.end(), extraSearchFolders.begin(), extraSearchFolders.end());
    for (const std::filesystem::path& folder : searchFolders) {
        // Just the presence of the file is tested. Whether it can be parsed shows later, in
        // loadTokenizer.
        const bool found = hasTokenizerFile(folder);
        Logging::debug(joinedExactly, "Checking for local tokenizer at ", folder / "tokenizer.json", " - ",
            found ? "found" : "not found");
        if (found)
            return folder;
    }
    return std::nullopt;
}

std::shared_ptr<WhisperTokenizer> loadTokenizer(ModelVariant variant,
    const std::optional<std::filesystem::path>& tokenizerFolder,
    const std::vector<std::filesystem::path>& extraSearchFolders, bool /*backgroundSession: no such mode here*/,
    const std::optional<std::string>& endpoint)
{
    const std::string repository = tokenizerRepository(variant);
    // The caller's folder serves twice: as the root of the hub client's storage here, and as a
    // search folder of its own below.
    const Platform::Hub::HubClient client(tokenizerFolder.value_or(Platform::Foundation::Paths::applicationData()),
        std::nullopt, endpoint.value_or(std::string(Constants::defaultModelEndpoint)));
    // Asking the same client that downloads for the location lets a later call find an earlier
    // download without the network.
    const std::filesystem::path hubLocation = client.localRepoLocation(repository);

    if (std::optional<std::filesystem::path> local
        = findLocalTokenizerFolder(hubLocation, tokenizerFolder, extraSearchFolders)) {
        Logging::debug(joinedExactly, "Found local tokenizer at ", *local);
        try {
            auto tokenizer = AudioCommon::PretrainedTokenizer::fromFolder(*local);
            Logging::debug(joinedExactly, "Loading tokenizer from ", *local);
            // The wrapper is given the caller's tokenizerFolder, which may be empty, and not the
            // folder the files were read from.
            return wrapped(std::move(tokenizer), tokenizerFolder);
        } catch (const std::exception& error) {
            // A tokenizer that fails to load is logged and control falls through to the download.
            // The remaining search folders are not tried, because the search ended at its first
            // hit.
            Logging::debug(joinedExactly, "Error loading local tokenizer: ", error.what());
        }
    } else {
        Logging::debug("No tokenizer found in any local search paths");
    }

    Logging::debug(joinedExactly, "Downloading tokenizer from Hub at ", "file://" + hubLocation.string());
    // Two files are requested, not the model weights. No handler surrounds this step, so a failed
    // download or an unusable tokenizer reaches the caller as an exception.
    const std::filesystem::path folder = client.snapshot(repository, { "tokenizer.json", "tokenizer_config.json" });
    return wrapped(AudioCommon::PretrainedTokenizer::fromFolder(folder), tokenizerFolder);
}

std::shared_ptr<WhisperTokenizer> loadTokenizer(
    ModelVariant variant, const std::optional<std::filesystem::path>& tokenizerFolder, bool backgroundSession)
{
    // The empty list means no extra folders, and the endpoint is left at its default.
    return loadTokenizer(variant, tokenizerFolder, {}, backgroundSession);
}

void checkVocabularySize(const WhisperTokenizer& tokenizer, std::int64_t modelVocabularySize)
{
    const std::int64_t tokenizerSize = tokenizer.vocabularySize();
    // Only exact equality passes: a tokenizer of 51865 tokens is refused for a model that predicts
    // 51866, even though they differ by just one.
    if (tokenizerSize == modelVocabularySize)
        return;
    throw WhisperError::tokenizerUnavailable("The tokenizer has " + std::to_string(tokenizerSize)
        + " tokens but the model predicts " + std::to_string(modelVocabularySize) + ": they do not belong together");
}

} // namespace Ventriq
