// DecodingInputs.h - the decoder's mutable input arrays for one window, shared with the decoding loop.
//
// Holds every array by shared reference: the loop changes contents in place, and any field can be
// replaced. No lock: one decoding loop uses an object at a time. Positions of the two masks are the
// elements along their last axis (first row), addressed through the arrays' strides.
#pragma once

#include "Ventriq/Decoding/DecodingInputsType.h"

namespace Ventriq {

class DecodingInputs : public DecodingInputsType {
public:
    using SharedArray = std::shared_ptr<Platform::ModelRuntime::MLMultiArray>;

    // Stores the fields unchanged.
    DecodingInputs(std::vector<std::int64_t> initialPrompt, SharedArray inputIds, SharedArray cacheLength,
        SharedArray keyCache, SharedArray valueCache, SharedArray alignmentWeights, SharedArray kvCacheUpdateMask,
        SharedArray decoderKeyPaddingMask, SharedArray prefillKeyCache, SharedArray prefillValueCache);

    const std::vector<std::int64_t>& initialPrompt() const override { return m_initialPrompt; }
    void setInitialPrompt(std::vector<std::int64_t> prompt) override { m_initialPrompt = std::move(prompt); }
    const SharedArray& inputIds() const override { return m_inputIds; }
    void setInputIds(SharedArray array) override { m_inputIds = std::move(array); }
    const SharedArray& cacheLength() const override { return m_cacheLength; }
    void setCacheLength(SharedArray array) override { m_cacheLength = std::move(array); }
    const SharedArray& keyCache() const { return m_keyCache; }
    void setKeyCache(SharedArray array) { m_keyCache = std::move(array); }
    const SharedArray& valueCache() const { return m_valueCache; }
    void setValueCache(SharedArray array) { m_valueCache = std::move(array); }
    const SharedArray& alignmentWeights() const { return m_alignmentWeights; }
    void setAlignmentWeights(SharedArray array) { m_alignmentWeights = std::move(array); }
    const SharedArray& kvCacheUpdateMask() const { return m_kvCacheUpdateMask; }
    void setKvCacheUpdateMask(SharedArray array) { m_kvCacheUpdateMask = std::move(array); }
    const SharedArray& decoderKeyPaddingMask() const { return m_decoderKeyPaddingMask; }
    void setDecoderKeyPaddingMask(SharedArray array) { m_decoderKeyPaddingMask = std::move(array); }
    const SharedArray& prefillKeyCache() const { return m_prefillKeyCache; }
    void setPrefillKeyCache(SharedArray array) { m_prefillKeyCache = std::move(array); }
    const SharedArray& prefillValueCache() const { return m_prefillValueCache; }
    void setPrefillValueCache(SharedArray array) { m_prefillValueCache = std::move(array); }

    // With p = prefilledCacheSize and n = maxTokenContext: `cacheLength`[0] := p; over the first n
    // positions of each mask (never beyond its last axis), the padding mask gets 0 up to and including
    // p and -10000 after, and the update mask 0 everywhere but position min(p, last written), which
    // gets 1 when p ≥ 0. Everything else is left as it is; n ≤ 0 only sets the cache length.
    void reset(std::int64_t prefilledCacheSize, std::int64_t maxTokenContext) override;

private:
    std::vector<std::int64_t> m_initialPrompt;
    SharedArray m_inputIds;
    SharedArray m_cacheLength;
    SharedArray m_keyCache;
    SharedArray m_valueCache;
    SharedArray m_alignmentWeights;
    SharedArray m_kvCacheUpdateMask;
    SharedArray m_decoderKeyPaddingMask;
    SharedArray m_prefillKeyCache;
    SharedArray m_prefillValueCache;
};

} // namespace Ventriq
