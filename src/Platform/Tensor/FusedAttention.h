// FusedAttention.h - multi-head attention in one pass: blocks of queries against blocks of keys with the
// softmax folded in (a running maximum and sum per query row), so no score matrix larger than one block
// ever exists, and an optional relative-position term computed per block too.
//
// The work is split into tasks (one head and one block of queries each) that the caller spreads over its
// own threads. runTasks() writes only its tasks' output rows and heads, reads the operands, and needs
// scratchFloats() floats of scratch memory of its own; concurrent calls on disjoint task ranges are safe.
// The operands are views: they must outlive the FusedAttention that refers to them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform::Tensor {

enum class KeyLayout {
    positionMajor, // key j of head h: key + j * keyStride + h * width, `width` contiguous features
    featureMajor, // feature f of head h: key + (h * width + f) * keyStride, the keys contiguous
};

// Relative-position term: the score of query i and key j of head h gains
// (q_i + positionBias_h) · table[center - i + j] (head h's `width` columns), before the scale.
struct RelativePositions {
    const float* table = nullptr;
    std::int64_t stride = 0; // floats between table rows
    std::int64_t rows = 0;
    std::int64_t center = 0; // the table row of a key at the query's own position
    const float* contentBias = nullptr; // [heads][width] added to the queries of the content term; may be null
    const float* positionBias = nullptr; // [heads][width] added to the queries of the position term; may be null
};

// softmax(scale · q kᵀ (+ position term)) v for every head; rows of query, value and output hold all heads
// side by side, head h at columns [h * width, (h + 1) * width).
struct AttentionOperands {
    std::int64_t heads = 0;
    std::int64_t width = 0; // features per head
    std::int64_t queries = 0;
    std::int64_t keys = 0;
    const float* query = nullptr;
    std::int64_t queryStride = 0;
    const float* key = nullptr;
    std::int64_t keyStride = 0;
    KeyLayout keyLayout = KeyLayout::positionMajor;
    const float* value = nullptr; // value j of head h: value + j * valueStride + h * width
    std::int64_t valueStride = 0;
    float* output = nullptr;
    std::int64_t outputStride = 0;
    float scale = 1.0f;
    const RelativePositions* relative = nullptr; // null: content scores only
};

// Instruction sets of the block kernels. `automatic` picks the widest float32 set the processor runs;
// `avx512Bf16` multiplies in bfloat16 (operands rounded to 8 significant bits, sums and softmax in float32)
// and is only used when asked for; the others are for tests and benchmarks (see supports()).
enum class AttentionKernels { automatic, avx512, avx2, portable, avx512Bf16 };

// What a network asks of its attention: `exact` float32 (the path the reference tests run), or `fast`,
// which may round the operands to bfloat16 as its 8-bit products round the weights.
enum class AttentionPrecision { exact, fast };

// `fast`: the bfloat16 kernels where this build and processor run them; otherwise, and for `exact`, the
// widest float32 set.
AttentionKernels attentionKernelsFor(AttentionPrecision precision);

class FusedAttention {
public:
    // Stops the program when the operands are inconsistent (no heads, no keys, a relative table too short).
    explicit FusedAttention(const AttentionOperands& operands, AttentionKernels kernels = AttentionKernels::automatic);

    std::int64_t taskCount() const { return m_tasks; }
    std::size_t scratchFloats() const { return m_scratchFloats; }
    AttentionKernels kernels() const { return m_kernels; }

    // Runs tasks [begin, end); `scratch` holds scratchFloats() floats used by this call alone.
    void runTasks(std::int64_t begin, std::int64_t end, float* scratch) const;

    // Whether this build and processor can run `kernels`; the AVX-512 ones not while a lower kernel family is
    // forced (Platform/Tensor/KernelChoice).
    static bool supports(AttentionKernels kernels);

private:
    AttentionOperands m_operands;
    AttentionKernels m_kernels;
    std::int64_t m_tasks = 0;
    std::size_t m_scratchFloats = 0;
};

} // namespace Platform::Tensor
