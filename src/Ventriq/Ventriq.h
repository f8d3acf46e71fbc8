// Ventriq.h - the Whisper engine's facade: created from a VentriqConfig, it transcribes 16 kHz audio.
//
// Hosts create it with create() and keep it in a std::shared_ptr. transcribe() is virtual so that
// hosts can be tested against a stand-in facade. Main thread: create() and transcribe() are started
// there and do their work on the engine's own threads.
#pragma once

#include "Platform/Async/Task.h"
#include "Platform/Hub/HubProgress.h"
#include "Ventriq/DecodingOptions.h"
#include "Ventriq/ModelSupport.h"
#include "Ventriq/ModelSupportConfig.h"
#include "Ventriq/TranscriptionResult.h"
#include "Ventriq/VentriqConfig.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ventriq {

struct TranscriptionProgress;
struct TranscriptionSegment;

class Ventriq {
public:
    // Progress of a running transcription; returning false asks the engine to stop early.
    using TranscriptionCallback = std::function<std::optional<bool>(const TranscriptionProgress&)>;
    // Segments found so far, with the seek position (in samples) they start from.
    using SegmentDiscoveryCallback
        = std::function<void(int seekPosition, const std::vector<TranscriptionSegment>& segments)>;

    virtual ~Ventriq() = default;

    // Builds the facade from `config`: sets up its stages and model folder, prewarms the models when
    // `prewarm` is true, and loads the models and the tokenizer when `load` is true (or absent with a
    // model folder). Throws whatever failed; no facade results then.
    static Platform::Async::Task<std::shared_ptr<Ventriq>> create(VentriqConfig config);

    // Transcribes mono float samples at 16,000 Hz. One result, or one per chunk when the options ask
    // for voice-activity chunking. Throws failures of model use or decoding.
    virtual Platform::Async::Task<std::vector<std::shared_ptr<TranscriptionResult>>> transcribe(
        std::vector<float> audioArray, std::optional<DecodingOptions> options, TranscriptionCallback callback,
        SegmentDiscoveryCallback segmentCallback)
        = 0;

    // Model repository operations. They block on the network and the disk: run them off the main thread.
    // Each makes its own hub client (download base: the given one, else the application data folder).

    using DownloadProgressCallback = std::function<void(const Platform::Hub::HubProgress&)>;

    // Downloads the one folder of `repo` whose name ends in `variant` (narrowed to an "openai" folder
    // when several do) and returns its local path. A variant or folder name outside [A-Za-z0-9._-] is
    // refused before anything is written. Throws WhisperError modelsUnavailable when no single folder
    // matches, and the hub client's errors unchanged.
    static std::filesystem::path downloadModel(const std::string& variant,
        const std::optional<std::filesystem::path>& downloadBase, bool useBackgroundSession, const std::string& repo,
        const std::optional<std::string>& token, const std::optional<std::string>& endpoint,
        const DownloadProgressCallback& progressCallback = {});
    // The repository's model-support table, read from the first file matching `configFileName`; the
    // built-in table when there is none or anything fails (never throws).
    static ModelSupportConfig fetchModelSupportConfig(const std::string& repo,
        const std::optional<std::filesystem::path>& downloadBase, const std::optional<std::string>& token,
        const std::string& configFileName, const std::string& endpoint);
    // This device's row of the repository's table.
    static ModelSupport remoteModelSupport(const std::string& repo,
        const std::optional<std::filesystem::path>& downloadBase, const std::optional<std::string>& token,
        const std::string& configFileName, const std::string& endpoint);
    // This device's row of the built-in table.
    static ModelSupport builtInModelSupport();
    // The device's supported models that match any of the globs, smallest size first.
    static std::vector<std::string> fetchAvailableModels(const std::string& repo,
        const std::vector<std::string>& matching, const std::optional<std::filesystem::path>& downloadBase,
        const std::optional<std::string>& token, const std::string& configFileName, const std::string& endpoint);
    static std::string deviceIdentifier();

    // The model folder a facade uses: `modelFolder` when given; else, with `download` on, the variant
    // `model` (or the device's default from the repository's table) downloaded from `modelRepo` (or the
    // default repository); else `current` unchanged. Throws WhisperError modelsUnavailable ("Model not
    // found. ...") when the search or download fails.
    static std::optional<std::filesystem::path> resolveModelFolder(std::optional<std::filesystem::path> current,
        const std::optional<std::string>& model, const std::optional<std::filesystem::path>& downloadBase,
        const std::optional<std::string>& modelRepo, const std::optional<std::string>& modelToken,
        const std::optional<std::string>& modelFolder, bool download, const std::string& configFileName,
        const std::string& endpoint, bool useBackgroundSession);

protected:
    Ventriq() = default;
};

} // namespace Ventriq
