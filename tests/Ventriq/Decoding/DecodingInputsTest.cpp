/*
 * Checks how reset rewrites the cache length and the two masks of a DecodingInputs, and that
 * setters and getters work on shared arrays. The fixtures fill both masks with a sentinel first,
 * so an element that reset skips can be told from one it wrote as zero. The table of cases runs
 * once on tightly packed masks and once on masks whose elements lie three slots apart, where a
 * write that ignored the strides would land in the gaps. The second test drives the same object
 * through its base interface, with reset coming after the prompt and the token are set.
 */
#include "Ventriq/Decoding/DecodingInputs.h"

#include <gtest/gtest.h>

using namespace Ventriq;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

// The tables below spell out one value per mask position, so a change here means rewriting their
// rows.
constexpr std::int64_t maskLength = 8;
// Marks what reset must leave alone.
constexpr float untouched = 7.0f;

enum class MaskLayout { contiguous, padded };

// In the padded layout, element i of the mask sits at storage slot 3 * i, so slots 1, 2, 4, 5 and
// so on belong to no element. The sentinel has to reach those gaps too, because the test later
// reads them back.
std::shared_ptr<MLMultiArray> maskArray(MLMultiArrayDataType dataType, MaskLayout layout)
{
    auto array = layout == MaskLayout::contiguous
        ? std::make_shared<MLMultiArray>(std::vector<std::int64_t> { 1, maskLength }, dataType)
        : std::make_shared<MLMultiArray>(
            std::vector<std::int64_t> { 1, maskLength }, dataType, std::vector<std::int64_t> { 3 * maskLength, 3 });
    array->fill(untouched);
    return array;
}

// Each call builds new arrays, so what one case writes can't leak into the next. The two masks
// differ in element type, int32 and float16, which puts reset through both.
DecodingInputs makeInputs(MaskLayout layout)
{
    auto scalar
        = [] { return std::make_shared<MLMultiArray>(std::vector<std::int64_t> { 1 }, MLMultiArrayDataType::int32); };
    auto cache = [] {
        return std::make_shared<MLMultiArray>(
            std::vector<std::int64_t> { 1, 4, 1, maskLength }, MLMultiArrayDataType::float16);
    };
    return DecodingInputs({ 50258 }, scalar(), scalar(), cache(), cache(), cache(),
        maskArray(MLMultiArrayDataType::int32, layout), maskArray(MLMultiArrayDataType::float16, layout), cache(),
        cache());
}

// Exactly representable in half precision, so the masks can be compared with plain equality.
constexpr float maskedScore = -10000.0f;

} // namespace

// With p the prefilled size and n the context, padding is 0 up to and including p and masked after
// it, while the update mask holds a single 1 at p. A p past the end is held at the last position:
// p = 10, n = 8 puts the 1 at position 7. A negative p masks everything and sets no 1.
TEST(DecodingInputs, resetRewindsTheMasksToThePrefilledPositionWithinTheArrays)
{
    struct Case {
        std::int64_t prefilledCacheSize;
        std::int64_t maxTokenContext;
        std::vector<float> padding;
        std::vector<float> update;
    };
    const Case cases[] = {
        { 3, 8, { 0, 0, 0, 0, maskedScore, maskedScore, maskedScore, maskedScore }, { 0, 0, 0, 1, 0, 0, 0, 0 } },
        { 10, 8, { 0, 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0, 0, 0, 1 } },
        { 0, 8, { 0, maskedScore, maskedScore, maskedScore, maskedScore, maskedScore, maskedScore, maskedScore },
            { 1, 0, 0, 0, 0, 0, 0, 0 } },
        { -1, 8,
            { maskedScore, maskedScore, maskedScore, maskedScore, maskedScore, maskedScore, maskedScore, maskedScore },
            { 0, 0, 0, 0, 0, 0, 0, 0 } },
        // Positions from the context's end on keep what they held.
        { 2, 5, { 0, 0, 0, maskedScore, maskedScore, untouched, untouched, untouched },
            { 0, 0, 1, 0, 0, untouched, untouched, untouched } },
        { 9, 5, { 0, 0, 0, 0, 0, untouched, untouched, untouched },
            { 0, 0, 0, 0, 1, untouched, untouched, untouched } },
        { 3, 0, std::vector<float>(8, untouched), std::vector<float>(8, untouched) },
        // A context longer than the masks (a sample length above the cache length) stops at their end.
        { 3, 224, { 0, 0, 0, 0, maskedScore, maskedScore, maskedScore, maskedScore }, { 0, 0, 0, 1, 0, 0, 0, 0 } },
        { 300, 224, { 0, 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0, 0, 0, 1 } },
    };
    for (MaskLayout layout : { MaskLayout::contiguous, MaskLayout::padded }) {
        for (const Case& c : cases) {
            DecodingInputs inputs = makeInputs(layout);
            inputs.reset(c.prefilledCacheSize, c.maxTokenContext);
            const std::string what = "p = " + std::to_string(c.prefilledCacheSize)
                + ", n = " + std::to_string(c.maxTokenContext) + (layout == MaskLayout::padded ? ", padded" : "");
            // The cache length keeps the value it was given, even where the masks hold it to their
            // range: p = 300 is stored as 300.
            EXPECT_EQ(inputs.cacheLength()->int32Values()[0], c.prefilledCacheSize) << what;
            // Both layouts are compared with the same rows, since floatValues gives the elements
            // in mask order without the gaps.
            EXPECT_EQ(inputs.decoderKeyPaddingMask()->floatValues(), c.padding) << what;
            EXPECT_EQ(inputs.kvCacheUpdateMask()->floatValues(), c.update) << what;
            if (layout == MaskLayout::padded) {
                // The elements between the strides are not the mask's: never written.
                for (std::size_t i = 0; i < inputs.kvCacheUpdateMask()->storageCount(); ++i) {
                    if (i % 3 != 0) {
                        EXPECT_EQ(inputs.kvCacheUpdateMask()->floatValue(i), untouched) << what;
                        EXPECT_EQ(inputs.decoderKeyPaddingMask()->floatValue(i), untouched) << what;
                    }
                }
            }
            EXPECT_EQ(inputs.initialPrompt(), (std::vector<std::int64_t> { 50258 }));
        }
    }
}

// The getters hand out the arrays themselves, so a write through one handle shows in the next one
// fetched.
TEST(DecodingInputs, theLoopUsesItThroughItsInterfaceAndSharesTheArrays)
{
    DecodingInputs inputs = makeInputs(MaskLayout::contiguous);
    auto keyCache = inputs.keyCache();
    keyCache->setFloatValue(0, 0.5f);
    EXPECT_EQ(inputs.keyCache()->floatValue(0), 0.5f);

    DecodingInputsType& loopView = inputs;
    loopView.setInitialPrompt({ 50258, 50259, 50359 });
    auto nextToken = std::make_shared<MLMultiArray>(std::vector<std::int64_t> { 1 }, MLMultiArrayDataType::int32);
    nextToken->setFloatValue(0, 440.0f);
    loopView.setInputIds(nextToken);
    // Called last on purpose: it must move the cache length and masks to position 2 but keep the
    // prompt and the token just set.
    loopView.reset(2, 8);
    EXPECT_EQ(inputs.initialPrompt(), (std::vector<std::int64_t> { 50258, 50259, 50359 }));
    EXPECT_EQ(inputs.inputIds()->floatValue(0), 440.0f);
    EXPECT_EQ(inputs.cacheLength()->floatValue(0), 2.0f);
    EXPECT_EQ(inputs.kvCacheUpdateMask()->floatValue(2), 1.0f);
}
