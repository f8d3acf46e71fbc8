// VentriqConfig.h - the Whisper engine's configuration: which model, where it lives, which stages.
//
// A plain holder: it checks nothing and applies no defaults; every rule for an absent value is the
// facade's. The facade copies what it needs when it is created and keeps no reference to this.
// Stage objects are shared with whoever made them (std::shared_ptr); absent means the engine's own.
#pragma once

#include "CorvaneCore/Logging.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ventriq {

struct ModelComputeOptions;
struct AudioInputConfig;
class AudioProcessing;
class FeatureExtracting;
class AudioEncoding;
class TextDecoding;
class LogitsFiltering;
class SegmentSeeking;
class VoiceActivityDetector;

struct VentriqConfig {
    // Name of the model variant folder, for example "openai_whisper-base".
    std::optional<std::string> model;
    // Root folder of the model-hub client's downloads.
    std::optional<std::filesystem::path> downloadBase;
    std::optional<std::string> modelRepo;
    std::optional<std::string> modelToken;
    std::optional<std::string> modelEndpoint;
    // Local folder with the compiled models; when set nothing is downloaded.
    std::optional<std::string> modelFolder;
    std::optional<std::filesystem::path> tokenizerFolder;
    // Compute units of the four models (null: the engine's defaults).
    std::shared_ptr<const ModelComputeOptions> computeOptions;
    // How multi-channel audio files become mono (null: sum of all channels).
    std::shared_ptr<const AudioInputConfig> audioInputConfig;
    std::shared_ptr<AudioProcessing> audioProcessor;
    std::shared_ptr<FeatureExtracting> featureExtractor;
    std::shared_ptr<AudioEncoding> audioEncoder;
    std::shared_ptr<TextDecoding> textDecoder;
    std::optional<std::vector<std::shared_ptr<LogitsFiltering>>> logitsFilters;
    std::shared_ptr<SegmentSeeking> segmentSeeker;
    std::shared_ptr<VoiceActivityDetector> voiceActivityDetector;
    bool verbose = false;
    CorvaneCore::Logging::LogLevel logLevel = CorvaneCore::Logging::LogLevel::info;
    std::optional<bool> prewarm;
    std::optional<bool> load;
    bool download = false;
    bool useBackgroundDownloadSession = false;
};

} // namespace Ventriq
