// FakeTextDecoder.h - a decoder whose window results and language detections a test scripts.
//
// It shares the real preparation and prefill of decoder inputs (tiny sizes: E 2, S 8, T 3) and records
// every decode and detection it is asked for. The default decode answers [start of transcript, 1, end
// of text] in the options' language (else "en") with no fallback. With `stepsPerDecode` set, each
// decode first runs that many token steps, each checking the cancellation as a real step does.
#pragma once

#include "Ventriq/Decoding/TextDecoding.h"

#include <functional>
#include <mutex>

namespace Ventriq::Fakes {

class FakeTextDecoder final : public TextDecoding {
public:
    struct Attempt {
        float temperature = 0;
        std::optional<std::string> language;
        std::int64_t cacheLength = 0;
        std::vector<std::int64_t> prompt;
    };
    // Answers decode number `call` (from 0); the inputs may be changed to look advanced.
    using DecodeScript = std::function<DecodingResult(std::size_t call, const Attempt& attempt, DecodingInputsType&)>;
    // Answers detection number `call`; may throw.
    using DetectScript = std::function<DecodingResult(std::size_t call)>;

    std::shared_ptr<WhisperTokenizer> tokenizer() const override { return m_tokenizer; }
    void setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer) override { m_tokenizer = std::move(tokenizer); }
    std::shared_ptr<WhisperMLModel> prefillData() const override { return nullptr; }
    void setPrefillData(std::shared_ptr<WhisperMLModel>) override { }
    bool isModelMultilingual() const override { return m_multilingual; }
    void setIsModelMultilingual(bool multilingual) override { m_multilingual = multilingual; }
    bool supportsWordTimestamps() const override { return false; }
    std::optional<std::int64_t> logitsSize() const override { return 40; }
    std::vector<std::shared_ptr<LogitsFiltering>> logitsFilters() const override { return {}; }
    void setLogitsFilters(std::vector<std::shared_ptr<LogitsFiltering>>) override { }
    std::optional<std::int64_t> kvCacheEmbedDim() const override { return 2; }
    std::optional<std::int64_t> kvCacheMaxSequenceLength() const override { return 8; }
    std::optional<std::int64_t> encoderOutputDim() const override { return 3; }
    std::optional<std::int64_t> embedSize() const override { return 2; }
    TextDecoderMLMultiArrayOutputType predictLogits(const TextDecoderInput&, std::stop_token = {}) override
    {
        return {};
    }

    DecodingResult decodeText(const SharedArray& encoderOutput, DecodingInputsType& inputs, TokenSampling& sampler,
        const DecodingOptions& options, ProgressCallback callback = {}, std::stop_token cancellation = {}) override;
    DecodingResult detectLanguage(const SharedArray& encoderOutput, DecodingInputsType& inputs, TokenSampling& sampler,
        const DecodingOptions& options, _Float16 temperature, std::stop_token cancellation = {}) override;

    DecodeScript decodeScript;
    DetectScript detectScript;
    std::int64_t stepsPerDecode = 0;
    // Told the number of each step, counting every decode's from 0 up, once it has passed its check.
    std::function<void(std::int64_t step)> onStep;
    std::int64_t stepsRun() const;
    std::vector<Attempt> attempts() const;
    std::size_t detections() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<WhisperTokenizer> m_tokenizer;
    bool m_multilingual = false;
    std::vector<Attempt> m_attempts;
    std::size_t m_detections = 0;
    std::int64_t m_stepsRun = 0;
};

} // namespace Ventriq::Fakes
