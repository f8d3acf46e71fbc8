// TextDecoder.h - the decoder stage over the compiled model "TextDecoder": one token per prediction with
// an explicit key-value cache, the window's token loop, and language detection.
//
// The facade sets the tokenizer, the multilingual flag and the prefill stage, then loads the model.
// decodeText() and detectLanguage() run on the caller's worker thread and block on the model. The
// progress callback of decodeText() runs on the progress queue when one is set (at background
// priority, possibly after later steps: a stop request then takes effect a few steps late), else on
// the decoding thread right after each step. Queued callbacks hold the decoder's stop flags weakly and
// do nothing once the decoder is gone. Logs name positions and counts, never tokens or text.
#pragma once

#include "CorvaneCore/EarlyStopActor.h"
#include "Ventriq/Decoding/TextDecoding.h"
#include "Ventriq/Stages/WhisperMLModel.h"

#include <mutex>

namespace Platform::Async {
class WorkQueue;
}

namespace Ventriq {

class LanguageLogitsFilter;

class TextDecoder : public TextDecoding, public WhisperMLModel {
public:
    TextDecoder();
    ~TextDecoder() override;

    std::shared_ptr<WhisperTokenizer> tokenizer() const override;
    void setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer) override;
    std::shared_ptr<WhisperMLModel> prefillData() const override;
    void setPrefillData(std::shared_ptr<WhisperMLModel> prefillData) override;
    bool isModelMultilingual() const override;
    void setIsModelMultilingual(bool multilingual) override;
    std::vector<std::shared_ptr<LogitsFiltering>> logitsFilters() const override;
    void setLogitsFilters(std::vector<std::shared_ptr<LogitsFiltering>> filters) override;

    bool supportsWordTimestamps() const override;
    std::optional<std::int64_t> logitsSize() const override;
    std::optional<std::int64_t> kvCacheEmbedDim() const override;
    std::optional<std::int64_t> kvCacheMaxSequenceLength() const override;
    std::optional<std::int64_t> encoderOutputDim() const override;
    std::optional<std::int64_t> embedSize() const override;

    // Drops the model, the prefill stage and the cached language filter.
    void unloadModel() override;

    // Where progress callbacks run; null (the default) runs them on the decoding thread.
    void setProgressQueue(std::shared_ptr<Platform::Async::WorkQueue> queue);

    TextDecoderMLMultiArrayOutputType predictLogits(
        const TextDecoderInput& input, std::stop_token cancellation = {}) override;

    // Feeds the prompt, then sampled tokens, one step each, up to min(sampleLength, 223) cache
    // positions; stops at end of text, at a first sampled token below firstTokenLogProbThreshold, at 223
    // tokens or when a progress callback answered false for a sampled step. The first-token test and
    // the end-of-text stop apply from the first token sampled after the forced prompt; tokens the
    // model predicts inside the prompt are dropped. The no-speech probability is the softmax of the
    // no-speech token at the start-of-transcript step (0 when that step was prefilled). The result
    // covers start of transcript to end of text and carries its fallback decision. Throws WhisperError
    // (tokenizerUnavailable, prepareDecoderInputsFailed, decodingLogitsFailed "Unable to decode logits",
    // decodingFailed "Invalid model output"), CancellationError, or the runtime's error; the inputs
    // keep the state of the last completed step.
    DecodingResult decodeText(const SharedArray& encoderOutput, DecodingInputsType& inputs, TokenSampling& sampler,
        const DecodingOptions& options, ProgressCallback callback = {}, std::stop_token cancellation = {}) override;

    // One step on the start-of-transcript token at cache length 0 with only language tokens allowed;
    // the cache is not advanced. A detected code outside the known languages gives "en". Throws
    // WhisperError (tokenizerUnavailable; modelsUnavailable "Failed to read logits size from model";
    // prepareDecoderInputsFailed; decodingLogitsFailed "Unable to decode logits from the model output").
    DecodingResult detectLanguage(const SharedArray& encoderOutput, DecodingInputsType& inputs, TokenSampling& sampler,
        const DecodingOptions& options, _Float16 temperature, std::stop_token cancellation = {}) override;

    // The window's filters: the caller's, then blank suppression, token suppression and the timestamp
    // rules as the options ask.
    std::vector<std::shared_ptr<LogitsFiltering>> makeLogitsFilters(const DecodingOptions& options,
        std::int64_t prefilledCacheSize, std::int64_t initialPromptLength, const WhisperTokenizer& tokenizer) const;

    // Debug dump of the decoder inputs at the start of a step: the cache length, the arrays' shapes, and
    // for each of the first min(prefilledCacheSize + 4, 224) positions its update-mask and padding-mask
    // value. Token ids and cache contents are never logged: they would tell what was said. Does nothing
    // unless the engine log takes debug messages.
    static void logDecoderInputs(const DecodingInputs& inputs, std::int64_t prefilledCacheSize);

    // The language filter detections use; null before the first detection and after unloadModel().
    std::shared_ptr<LanguageLogitsFilter> languageLogitsFilter() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<WhisperTokenizer> m_tokenizer;
    std::shared_ptr<WhisperMLModel> m_prefillData;
    bool m_isModelMultilingual = false;
    std::vector<std::shared_ptr<LogitsFiltering>> m_logitsFilters;
    // Shared so that queued progress callbacks can hold it weakly.
    std::shared_ptr<CorvaneCore::EarlyStopActor> m_earlyStopActor;
    std::shared_ptr<LanguageLogitsFilter> m_languageLogitsFilter;
    std::shared_ptr<Platform::Async::WorkQueue> m_progressQueue;
};

} // namespace Ventriq
