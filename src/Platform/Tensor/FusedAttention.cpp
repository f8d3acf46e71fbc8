// FusedAttention.cpp - the task split, the scratch layout and the choice of block kernels by processor.
#include "Platform/Tensor/FusedAttention.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Foundation/Portability.h"
#include "Platform/Tensor/KernelChoice.h"
#include "Platform/Tensor/VectorMath.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Platform::Tensor {

namespace {

    // Query rows per task and keys per block: a block's scores, keys and values stay in the core's cache.
    constexpr std::int64_t queryBlock = 128;
    constexpr std::int64_t keyBlock = 128;
    constexpr std::int64_t widestLanes = 16;
    // Columns of the packed position table: a block reaches rows + keys padded to a vector, plus a vector.
    constexpr std::int64_t positionStride = queryBlock + keyBlock + widestLanes;
    // Position scores of one register tile: a block's keys plus the tile's rows, padded to a vector.
    constexpr std::int64_t widestTileRows = 8;
    constexpr std::int64_t diagonalStride = keyBlock + widestTileRows + widestLanes;

    constexpr std::int64_t roundUp(std::int64_t value, std::int64_t multiple)
    {
        return (value + multiple - 1) / multiple * multiple;
    }

    // Offsets (in floats) of one task's scratch areas, sized for the widest vectors.
    struct ScratchLayout {
        explicit ScratchLayout(std::int64_t width)
        {
            const std::int64_t widthPad = roundUp(width, widestLanes);
            std::int64_t at = 0;
            auto take = [&](std::int64_t floats) {
                const std::int64_t start = at;
                at += roundUp(floats, widestLanes);
                return std::size_t(start);
            };
            query = take(queryBlock * width);
            positionQuery = take(queryBlock * width);
            keys = take(width * keyBlock);
            values = take(keyBlock * widthPad);
            scores = take(queryBlock * keyBlock);
            mix = take(queryBlock * widthPad);
            maximum = take(queryBlock);
            total = take(queryBlock);
            positions = take(width * positionStride);
            diagonal = take(widestTileRows * diagonalStride);
            weights = take(queryBlock * keyBlock / 2);
            rowPairs = take(width);
            floats = std::size_t(at);
        }
        std::size_t query, positionQuery, keys, values, scores, mix, maximum, total, positions, diagonal, weights,
            rowPairs, floats;
    };

} // namespace

#if defined(__x86_64__)
namespace avx512 {
#define TAVRIN_ATTENTION_TARGET __attribute__((target("avx512f")))
#define TAVRIN_ATTENTION_LANES 16
#define TAVRIN_ATTENTION_ROWS 6
#define TAVRIN_ATTENTION_VECTORS 4
#define TAVRIN_ATTENTION_FMA(a, b, c) _mm512_fmadd_ps(a, b, c)
#define TAVRIN_ATTENTION_SET1(x) _mm512_set1_ps(x)
// The masked forms: GCC 12 warns that the plain ones read an undefined register.
#define TAVRIN_ATTENTION_MAX(a, b) _mm512_mask_max_ps(a, __mmask16(0xffff), a, b)
#define TAVRIN_ATTENTION_MIN(a, b) _mm512_mask_min_ps(a, __mmask16(0xffff), a, b)
#include "Platform/Tensor/FusedAttentionBlocks.h"
#undef TAVRIN_ATTENTION_TARGET
#undef TAVRIN_ATTENTION_LANES
#undef TAVRIN_ATTENTION_ROWS
#undef TAVRIN_ATTENTION_VECTORS
#undef TAVRIN_ATTENTION_FMA
#undef TAVRIN_ATTENTION_SET1
#undef TAVRIN_ATTENTION_MAX
#undef TAVRIN_ATTENTION_MIN
} // namespace avx512

namespace avx2 {
#define TAVRIN_ATTENTION_TARGET __attribute__((target("avx2,fma")))
#define TAVRIN_ATTENTION_LANES 8
#define TAVRIN_ATTENTION_ROWS 6
#define TAVRIN_ATTENTION_VECTORS 2
#define TAVRIN_ATTENTION_FMA(a, b, c) _mm256_fmadd_ps(a, b, c)
#define TAVRIN_ATTENTION_SET1(x) _mm256_set1_ps(x)
#define TAVRIN_ATTENTION_MAX(a, b) _mm256_max_ps(a, b)
#define TAVRIN_ATTENTION_MIN(a, b) _mm256_min_ps(a, b)
#include "Platform/Tensor/FusedAttentionBlocks.h"
#undef TAVRIN_ATTENTION_TARGET
#undef TAVRIN_ATTENTION_LANES
#undef TAVRIN_ATTENTION_ROWS
#undef TAVRIN_ATTENTION_VECTORS
#undef TAVRIN_ATTENTION_FMA
#undef TAVRIN_ATTENTION_SET1
#undef TAVRIN_ATTENTION_MAX
#undef TAVRIN_ATTENTION_MIN
} // namespace avx2

// GCC builds only: clang 16 crashes compiling these kernels in the sanitizer builds.
#if defined(__GNUC__) && !defined(__clang__)
#define TAVRIN_ATTENTION_HAS_BF16 1
namespace avx512bf16 {
#include "Platform/Tensor/FusedAttentionBf16Blocks.h"
} // namespace avx512bf16
#endif

#if defined(TAVRIN_ATTENTION_HAS_BF16)
namespace {
    // AVX512_BF16 is CPUID leaf 7, sub-leaf 1, EAX bit 5 (not every compiler's __builtin_cpu_supports knows it).
    bool cpuSupportsBf16Dots()
    {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __builtin_cpu_supports("avx512f") && __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx)
            && (eax & (1u << 5)) != 0;
    }
} // namespace
#endif
#endif

namespace portable {
    template <class V> V lanewiseMax(V a, V b)
    {
        for (int i = 0; i < int(sizeof(V) / sizeof(float)); ++i)
            a[i] = std::max(a[i], b[i]);
        return a;
    }
    template <class V> V lanewiseMin(V a, V b)
    {
        for (int i = 0; i < int(sizeof(V) / sizeof(float)); ++i)
            a[i] = std::min(a[i], b[i]);
        return a;
    }
#define TAVRIN_ATTENTION_TARGET
#define TAVRIN_ATTENTION_LANES 4
#define TAVRIN_ATTENTION_ROWS 2
#define TAVRIN_ATTENTION_VECTORS 2
#define TAVRIN_ATTENTION_FMA(a, b, c) ((a) * (b) + (c))
#define TAVRIN_ATTENTION_SET1(x) (Vec {} + (x))
#define TAVRIN_ATTENTION_MAX(a, b) lanewiseMax(a, b)
#define TAVRIN_ATTENTION_MIN(a, b) lanewiseMin(a, b)
#include "Platform/Tensor/FusedAttentionBlocks.h"
#undef TAVRIN_ATTENTION_TARGET
#undef TAVRIN_ATTENTION_LANES
#undef TAVRIN_ATTENTION_ROWS
#undef TAVRIN_ATTENTION_VECTORS
#undef TAVRIN_ATTENTION_FMA
#undef TAVRIN_ATTENTION_SET1
#undef TAVRIN_ATTENTION_MAX
#undef TAVRIN_ATTENTION_MIN
} // namespace portable

bool FusedAttention::supports(AttentionKernels kernels)
{
    switch (kernels) {
    case AttentionKernels::automatic:
    case AttentionKernels::portable:
        return true;
    case AttentionKernels::avx512:
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx512f") && avx512KernelsAllowed();
#else
        return false;
#endif
    case AttentionKernels::avx2:
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
        return false;
#endif
    case AttentionKernels::avx512Bf16:
#if defined(TAVRIN_ATTENTION_HAS_BF16)
        return cpuSupportsBf16Dots() && avx512KernelsAllowed();
#else
        return false;
#endif
    }
    return false;
}

AttentionKernels attentionKernelsFor(AttentionPrecision precision)
{
    if (precision == AttentionPrecision::fast && FusedAttention::supports(AttentionKernels::avx512Bf16))
        return AttentionKernels::avx512Bf16;
    return AttentionKernels::automatic;
}

FusedAttention::FusedAttention(const AttentionOperands& operands, AttentionKernels kernels)
    : m_operands(operands)
    , m_kernels(kernels)
{
    const AttentionOperands& op = m_operands;
    TAVRIN_INVARIANT(op.heads > 0 && op.width > 0 && op.queries >= 0 && op.keys > 0,
        "FusedAttention: needs heads, a head width and at least one key");
    TAVRIN_INVARIANT(op.query && op.key && op.value && op.output, "FusedAttention: missing operand");
    if (const RelativePositions* relative = op.relative) {
        TAVRIN_INVARIANT(relative->table && relative->center - (op.queries - 1) >= 0
                && relative->center + op.keys - 1 < relative->rows,
            "FusedAttention: the relative-position table does not reach every query and key");
    }
    TAVRIN_INVARIANT(supports(kernels), "FusedAttention: kernels this processor cannot run");
    if (m_kernels == AttentionKernels::automatic) {
        m_kernels = supports(AttentionKernels::avx512) ? AttentionKernels::avx512
            : supports(AttentionKernels::avx2)         ? AttentionKernels::avx2
                                                       : AttentionKernels::portable;
    }
    m_tasks = op.heads * ((op.queries + queryBlock - 1) / queryBlock);
    m_scratchFloats = ScratchLayout(op.width).floats;
}

void FusedAttention::runTasks(std::int64_t begin, std::int64_t end, float* scratch) const
{
    TAVRIN_INVARIANT(begin >= 0 && begin <= end && end <= m_tasks, "FusedAttention::runTasks: tasks out of range");
    for (std::int64_t task = begin; task < end; ++task) {
        switch (m_kernels) {
        case AttentionKernels::avx512:
#if defined(__x86_64__)
            avx512::runTask(m_operands, task, scratch);
#endif
            break;
        case AttentionKernels::avx2:
#if defined(__x86_64__)
            avx2::runTask(m_operands, task, scratch);
#endif
            break;
        case AttentionKernels::avx512Bf16:
#if defined(TAVRIN_ATTENTION_HAS_BF16)
            avx512bf16::runTask(m_operands, task, scratch);
#endif
            break;
        case AttentionKernels::automatic:
        case AttentionKernels::portable:
            portable::runTask(m_operands, task, scratch);
            break;
        }
    }
}

} // namespace Platform::Tensor

#pragma GCC diagnostic pop
