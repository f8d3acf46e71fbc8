/*
 * Checks that the model inputs hand out the caller's arrays by feature name. Arrays filled with
 * distinct numbers are passed to the constructors, then read back through the common provider
 * interface and compared by address, so both a swapped field and a copied array would show. The
 * second test relies on that sharing: a change made after construction is visible through the
 * input, and a setter swaps one field while another keeps its array.
 */
#include "Ventriq/Stages/InputFeatureProvider.h"

#include "Ventriq/Stages/AudioEncoderInput.h"
#include "Ventriq/Stages/MelSpectrogramInput.h"
#include "Ventriq/Decoding/TextDecoderCachePrefillInput.h"
#include "Ventriq/Decoding/TextDecoderInput.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Ventriq;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

using SharedArray = InputFeatureProvider::SharedArray;

// The fill value marks the array, so a field read back can be traced to the constructor argument
// it came from.
SharedArray arrayHolding(float value)
{
    auto array = std::make_shared<MLMultiArray>(std::vector<std::int64_t> { 1, 2 }, MLMultiArrayDataType::float32);
    array->fill(value);
    return array;
}

// Takes a copy, so the case's own list keeps the order that pairs it with the arrays.
std::vector<std::string> sortedNames(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(InputFeatureProvider, eachInputServesExactlyItsOwnFieldsByTheirExactNames)
{
    std::vector<SharedArray> arrays;
    // Seven is what the decoder input needs, the largest of the four; the others use the first one
    // or two.
    for (int i = 0; i < 7; ++i)
        arrays.push_back(arrayHolding(float(i)));
    const MelSpectrogramInput mel(arrays[0]);
    const AudioEncoderInput encoder(arrays[0]);
    const TextDecoderInput decoder(arrays[0], arrays[1], arrays[2], arrays[3], arrays[4], arrays[5], arrays[6]);
    const TextDecoderCachePrefillInput prefill(arrays[0], arrays[1]);

    struct Case {
        // A reference, so the four inputs above must outlive the cases, and they are used through
        // the base type without being copied.
        const InputFeatureProvider& provider;
        // Listed in constructor order, not sorted: names[i] has to belong to arrays[i], which the
        // loop below relies on.
        std::vector<std::string> names;
        // Near misses, such as another case or a trailing space, and names of model outputs;
        // looking them up gives null, not an error.
        std::vector<std::string> unknown;
    };
    const Case cases[] = {
        { mel, { "audio" }, { "Audio", "melspectrogram_features", "" } },
        { encoder, { "melspectrogram_features" }, { "audio", "melspectrogram_features " } },
        { decoder,
            { "input_ids", "cache_length", "key_cache", "value_cache", "kv_cache_update_mask", "encoder_output_embeds",
                "decoder_key_padding_mask" },
            { "logits", "Input_ids", "key_cache_updates" } },
        { prefill, { "task", "language" }, { "Task", "key_cache_prefill" } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.provider.featureNames(), sortedNames(c.names));
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            const auto* value = c.provider.featureValue(c.names[i]);
            ASSERT_NE(value, nullptr) << c.names[i];
            // The very array the caller holds, field by field in order.
            EXPECT_EQ(value->multiArrayValue(), arrays[i].get()) << c.names[i];
        }
        for (const std::string& name : c.unknown)
            EXPECT_EQ(c.provider.featureValue(name), nullptr) << name;
    }
}

TEST(InputFeatureProvider, aDecoderInputSeesTheCallersChangesAndTakesReplacedFields)
{
    SharedArray keyCache = arrayHolding(0);
    TextDecoderInput input(
        arrayHolding(1), arrayHolding(2), keyCache, arrayHolding(3), arrayHolding(4), arrayHolding(5), arrayHolding(6));
    // Written through the caller's pointer after the input was built; a copy taken by the
    // constructor would still read 0 here.
    keyCache->setFloatValue(1, 42.0f);
    EXPECT_EQ(input.featureValue("key_cache")->multiArrayValue()->floatValue(1), 42.0f);
    EXPECT_EQ(input.keyCache(), keyCache);

    SharedArray replacement = arrayHolding(9);
    input.setInputIds(replacement);
    EXPECT_EQ(input.inputIds(), replacement);
    EXPECT_EQ(input.featureValue("input_ids")->multiArrayValue(), replacement.get());
    // The field next to the replaced one still reads 2, the value of the second constructor
    // argument.
    EXPECT_EQ(input.featureValue("cache_length")->multiArrayValue()->floatValue(0), 2.0f);
}
