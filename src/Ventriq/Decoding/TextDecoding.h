// TextDecoding.h - the decoder stage's interface, and the operations every decoder shares: preparing
// and prefilling the decoder inputs and copying cache columns.
//
// A transcription uses one decoder from the worker thread that runs it; the decoding operations block
// on the model and check their std::stop_token before each prediction. The inputs record belongs to
// one decode at a time. The progress callback may run on another thread (see TextDecoder).
#pragma once

#include "Ventriq/Decoding/DecodingInputs.h"
#include "Ventriq/Results/DecodingOptions.h"
#include "Ventriq/Decoding/DecodingResult.h"
#include "Ventriq/Decoding/TextDecoderMLMultiArrayOutputType.h"
#include "Ventriq/Results/TranscriptionProgress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace Ventriq {

class LogitsFiltering;
class TextDecoderInput;
class TokenSampling;
class WhisperMLModel;
class WhisperTokenizer;

class TextDecoding {
public:
    using SharedArray = std::shared_ptr<Platform::ModelRuntime::MLMultiArray>;
    // Told about every accepted decoding step; answering false asks the decode to stop early.
    using ProgressCallback = std::function<std::optional<bool>(const TranscriptionProgress&)>;

    virtual ~TextDecoding() = default;

    virtual std::shared_ptr<WhisperTokenizer> tokenizer() const = 0;
    virtual void setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer) = 0;
    // The prefill model's stage, when one is installed.
    virtual std::shared_ptr<WhisperMLModel> prefillData() const = 0;
    virtual void setPrefillData(std::shared_ptr<WhisperMLModel> prefillData) = 0;
    virtual bool isModelMultilingual() const = 0;
    virtual void setIsModelMultilingual(bool multilingual) = 0;
    // The decoder model has the output "alignment_heads_weights".
    virtual bool supportsWordTimestamps() const = 0;
    // Dimension 2 of the output "logits".
    virtual std::optional<std::int64_t> logitsSize() const = 0;
    // Filters run before the built-in ones on every step.
    virtual std::vector<std::shared_ptr<LogitsFiltering>> logitsFilters() const = 0;
    virtual void setLogitsFilters(std::vector<std::shared_ptr<LogitsFiltering>> filters) = 0;
    // Dimensions 1 and 3 of the input "key_cache" (E and S), 3 and 1 of "encoder_output_embeds" (T, D).
    virtual std::optional<std::int64_t> kvCacheEmbedDim() const = 0;
    virtual std::optional<std::int64_t> kvCacheMaxSequenceLength() const = 0;
    virtual std::optional<std::int64_t> encoderOutputDim() const = 0;
    virtual std::optional<std::int64_t> embedSize() const = 0;

    // One model prediction; an empty record when no model is loaded. Throws the runtime's error,
    // or Platform::Async::CancellationError when `cancellation` was requested.
    virtual TextDecoderMLMultiArrayOutputType predictLogits(
        const TextDecoderInput& input, std::stop_token cancellation = {})
        = 0;

    // Fresh inputs for `prompt`: caches and alignment zero, update mask 1 only at 0, padding mask 0
    // only at 0 (else -10000). Throws WhisperError (prepareDecoderInputsFailed) naming the first size
    // the model does not give: "Unable to determine kvCacheEmbedDim", "...kvCacheMaxSequenceLength",
    // "...encoderOutputDim".
    std::shared_ptr<DecodingInputs> prepareDecoderInputs(std::vector<std::int64_t> prompt) const;

    // Builds the window prompt from `options` (start of transcript; language and task for a
    // multilingual model; timestamps or not; previous-text and prefix tokens) into `inputs` and, when
    // the options ask for it and a prefill model is installed, fills the first cache positions. Throws
    // WhisperError: tokenizerUnavailable; prepareDecoderInputsFailed for another record type, and
    // for an options language that is not a language token of the vocabulary (naming the code).
    std::shared_ptr<DecodingInputsType> prefillDecoderInputs(std::shared_ptr<DecodingInputsType> inputs,
        const std::optional<DecodingOptions>& options, std::stop_token cancellation = {});

    // The prefill model's caches for a task flag and language token; nothing without a prefill model.
    std::optional<DecodingCache> prefillKVCache(const Platform::ModelRuntime::MLMultiArray& task,
        const Platform::ModelRuntime::MLMultiArray& language, std::stop_token cancellation = {});

    // Decodes one window (see TextDecoder). `encoderOutput` is the encoder's embeddings.
    virtual DecodingResult decodeText(const SharedArray& encoderOutput, DecodingInputsType& inputs,
        TokenSampling& sampler, const DecodingOptions& options, ProgressCallback callback = {},
        std::stop_token cancellation = {})
        = 0;
    // decodeText() as a one-element list.
    std::vector<DecodingResult> decodeTextResults(const SharedArray& encoderOutput, DecodingInputs& inputs,
        TokenSampling& sampler, const DecodingOptions& options, ProgressCallback callback = {},
        std::stop_token cancellation = {});

    // Detects the language of a window in one step (see TextDecoder).
    virtual DecodingResult detectLanguage(const SharedArray& encoderOutput, DecodingInputsType& inputs,
        TokenSampling& sampler, const DecodingOptions& options, _Float16 temperature, std::stop_token cancellation = {})
        = 0;

    // Copies the columns of `keySlice` / `valueSlice` ([1, E, 1, L]) into `keyTensor` / `valueTensor`
    // ([1, E, 1, S]) at positions k .. k + L - 1, as raw 16-bit values through each array's strides. A
    // copy past position S - 1 is a broken invariant.
    static void updateKVCache(Platform::ModelRuntime::MLMultiArray& keyTensor,
        const Platform::ModelRuntime::MLMultiArray& keySlice, Platform::ModelRuntime::MLMultiArray& valueTensor,
        const Platform::ModelRuntime::MLMultiArray& valueSlice, std::int64_t insertAtIndex);
    // Copies the row `alignmentSlice` ([1, T]) into row insertAtIndex + 1 of `alignmentTensor` ([S, T]).
    static void updateAlignmentWeights(Platform::ModelRuntime::MLMultiArray& alignmentTensor,
        const Platform::ModelRuntime::MLMultiArray& alignmentSlice, std::int64_t insertAtIndex);
    // After the step at cache length t: the step's columns at t, padding mask 0 at t + 1, update mask
    // 0 at t and 1 at t + 1, and the alignment row when the step gave one.
    static void advanceCache(DecodingInputs& inputs, const DecodingCache& updates, std::int64_t t);

protected:
    TextDecoding() = default;
};

} // namespace Ventriq
