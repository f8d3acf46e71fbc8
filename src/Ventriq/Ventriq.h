// Ventriq.h - the Whisper engine's facade: created from a VentriqConfig, it transcribes 16 kHz audio.
//
// Hosts create it with create() and keep it in a std::shared_ptr. transcribe() is virtual so that
// hosts can be tested against a stand-in facade. Main thread: create() and transcribe() are started
// there and do their work on the engine's own threads.
#pragma once

#include "Platform/Async/Task.h"
#include "Ventriq/DecodingOptions.h"
#include "Ventriq/TranscriptionResult.h"
#include "Ventriq/VentriqConfig.h"

#include <functional>
#include <memory>
#include <optional>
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

protected:
    Ventriq() = default;
};

} // namespace Ventriq
