// DecodingInputs.cpp - the decoder's input arrays and their rewind to a prefilled cache.
#include "Ventriq/Decoding/DecodingInputs.h"

#include <algorithm>

namespace Ventriq {

using Platform::ModelRuntime::MLMultiArray;

DecodingInputs::DecodingInputs(std::vector<std::int64_t> initialPrompt, SharedArray inputIds, SharedArray cacheLength,
    SharedArray keyCache, SharedArray valueCache, SharedArray alignmentWeights, SharedArray kvCacheUpdateMask,
    SharedArray decoderKeyPaddingMask, SharedArray prefillKeyCache, SharedArray prefillValueCache)
    : m_initialPrompt(std::move(initialPrompt))
    , m_inputIds(std::move(inputIds))
    , m_cacheLength(std::move(cacheLength))
    , m_keyCache(std::move(keyCache))
    , m_valueCache(std::move(valueCache))
    , m_alignmentWeights(std::move(alignmentWeights))
    , m_kvCacheUpdateMask(std::move(kvCacheUpdateMask))
    , m_decoderKeyPaddingMask(std::move(decoderKeyPaddingMask))
    , m_prefillKeyCache(std::move(prefillKeyCache))
    , m_prefillValueCache(std::move(prefillValueCache))
{
}

namespace {

    // Positions [0, min(n, last axis)) of the array's first row, through its last stride. The caller's
    // context may be longer than the array (a sample length above the cache length): the positions
    // beyond the array do not exist and are not written.
    template <class Write> void forEachMaskPosition(MLMultiArray& mask, std::int64_t n, Write write)
    {
        const std::int64_t length = std::min(n, mask.shape().back());
        const std::int64_t stride = mask.strides().back();
        for (std::int64_t i = 0; i < length; ++i)
            write(i, length, static_cast<std::size_t>(i * stride));
    }

} // namespace

void DecodingInputs::reset(std::int64_t prefilledCacheSize, std::int64_t maxTokenContext)
{
    const std::int64_t p = prefilledCacheSize;
    m_cacheLength->setFloatValue(0, static_cast<float>(p));
    if (maxTokenContext <= 0)
        return;
    forEachMaskPosition(
        *m_decoderKeyPaddingMask, maxTokenContext, [&](std::int64_t i, std::int64_t, std::size_t offset) {
            m_decoderKeyPaddingMask->setFloatValue(offset, i <= p ? 0.0f : -10000.0f);
        });
    forEachMaskPosition(
        *m_kvCacheUpdateMask, maxTokenContext, [&](std::int64_t i, std::int64_t length, std::size_t offset) {
            const bool marked = p >= 0 && i == std::min(p, length - 1);
            m_kvCacheUpdateMask->setFloatValue(offset, marked ? 1.0f : 0.0f);
        });
}

} // namespace Ventriq
