// FusedAttentionBf16Blocks.h - the AVX-512 block kernels with both products in bfloat16 pairs (the
// processor's dot products of two bf16 pairs into float32), the softmax in float32.
//
// Included by FusedAttention.cpp inside namespace avx512bf16, after the avx512 kernels whose softmax fold
// it reuses; hence no include guard. Operands are rounded to bfloat16 (8 significant bits) when packed.

#define TAVRIN_ATTENTION_BF16 __attribute__((target("avx512f,avx512bf16")))

using avx512::Vec;
constexpr std::int64_t lanes = 16;
constexpr int tileRows = 6;

// Round to nearest even; the operands are finite.
inline std::uint32_t bf16Bits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16;
}

inline std::uint32_t bf16Pair(float low, float high) { return bf16Bits(low) | (bf16Bits(high) << 16); }

// A row of `width` floats as (width + 1) / 2 pairs of neighbours, the last one zero-padded.
TAVRIN_ATTENTION_BF16 inline void toPairs(const float* row, std::int64_t width, std::uint32_t* pairs)
{
    std::int64_t f = 0;
    for (; f + 2 * lanes <= width; f += 2 * lanes) {
        const __m512bh both = _mm512_cvtne2ps_pbh(avx512::load(row + f + lanes), avx512::load(row + f));
        std::memcpy(pairs + f / 2, &both, sizeof both);
    }
    for (; f < width; f += 2)
        pairs[f / 2] = bf16Pair(row[f], f + 1 < width ? row[f + 1] : 0.0f);
}

// Pairs of two rows, element by element: (low[c], high[c]) for c < width; `high` may be null (zeros).
TAVRIN_ATTENTION_BF16 inline void interleavePairs(
    const float* low, const float* high, std::int64_t width, std::uint32_t* pairs)
{
    std::int64_t c = 0;
    for (; c + lanes <= width; c += lanes) {
        const __m256bh a = _mm512_cvtneps_pbh(avx512::load(low + c));
        const __m256bh b = _mm512_cvtneps_pbh(high ? avx512::load(high + c) : Vec {});
        __m256i aBits, bBits;
        std::memcpy(&aBits, &a, sizeof aBits);
        std::memcpy(&bBits, &b, sizeof bBits);
        // The zero-masking forms: GCC 12 warns that the plain ones read an undefined register.
        const __mmask16 all = 0xffff;
        const __m512i joined = _mm512_or_si512(_mm512_maskz_cvtepu16_epi32(all, aBits),
            _mm512_maskz_slli_epi32(all, _mm512_maskz_cvtepu16_epi32(all, bBits), 16));
        std::memcpy(pairs + c, &joined, sizeof joined);
    }
    for (; c < width; ++c)
        pairs[c] = bf16Pair(low[c], high ? high[c] : 0.0f);
}

TAVRIN_ATTENTION_BF16 __attribute__((always_inline)) inline Vec dot(Vec acc, std::uint32_t pair, const std::uint32_t* b)
{
    __m512i lanesB;
    std::memcpy(&lanesB, b, sizeof lanesB);
    return _mm512_dpbf16_ps(acc, (__m512bh)_mm512_set1_epi32(int(pair)), (__m512bh)lanesB);
}

// s[r][c] = a[r] · b[.][c] over `pairs` feature pairs; a rows hold `pairs` pairs, b rows `bStride` pairs.
template <int R>
TAVRIN_ATTENTION_BF16 __attribute__((always_inline)) inline void pairTile(const std::uint32_t* a, std::int64_t pairs,
    const std::uint32_t* b, std::int64_t bStride, std::int64_t columns, float* s, std::int64_t sStride)
{
    std::int64_t c = 0;
    for (; c + 4 * lanes <= columns; c += 4 * lanes) {
        Vec acc[R][4] = {};
        for (std::int64_t f = 0; f < pairs; ++f) {
            const std::uint32_t* row = b + f * bStride + c;
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
                for (int x = 0; x < 4; ++x)
                    acc[r][x] = dot(acc[r][x], a[r * pairs + f], row + x * lanes);
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (int x = 0; x < 4; ++x)
                avx512::store(s + r * sStride + c + x * lanes, acc[r][x]);
    }
    for (; c < columns; c += lanes) {
        Vec acc[R] = {};
        for (std::int64_t f = 0; f < pairs; ++f)
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r)
                acc[r] = dot(acc[r], a[r * pairs + f], b + f * bStride + c);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            avx512::store(s + r * sStride + c, acc[r]);
    }
}

// o[r] += p[r] · v over `pairs` key pairs: p rows hold pairs of weights, v rows pairs of value rows.
template <int R>
TAVRIN_ATTENTION_BF16 __attribute__((always_inline)) inline void mixPairs(const std::uint32_t* p, std::int64_t pStride,
    const std::uint32_t* v, std::int64_t pairs, std::int64_t widthPad, float* o)
{
    for (std::int64_t c = 0; c < widthPad; c += lanes) {
        Vec acc[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            acc[r] = avx512::load(o + r * widthPad + c);
        for (std::int64_t j = 0; j < pairs; ++j)
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r)
                acc[r] = dot(acc[r], p[r * pStride + j], v + j * widthPad + c);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            avx512::store(o + r * widthPad + c, acc[r]);
    }
}

TAVRIN_ATTENTION_BF16 TAVRIN_KERNEL_O3 void runTask(const AttentionOperands& op, std::int64_t task, float* scratch)
{
    const std::int64_t width = op.width;
    const std::int64_t pairs = (width + 1) / 2;
    const std::int64_t blocks = (op.queries + queryBlock - 1) / queryBlock;
    const std::int64_t head = task / blocks;
    const std::int64_t i0 = task % blocks * queryBlock;
    const std::int64_t rows = std::min(queryBlock, op.queries - i0);
    const std::int64_t widthPad = roundUp(width, lanes);
    const ScratchLayout layout(width);
    // Pairs take the bytes of the float areas they replace, which are at least as large.
    auto pairArea = [&](std::size_t offset) { return reinterpret_cast<std::uint32_t*>(scratch + offset); };
    std::uint32_t* q = pairArea(layout.query);
    std::uint32_t* qv = pairArea(layout.positionQuery);
    std::uint32_t* kt = pairArea(layout.keys);
    std::uint32_t* v = pairArea(layout.values);
    std::uint32_t* pt = pairArea(layout.positions);
    std::uint32_t* weights = pairArea(layout.weights);
    float* s = scratch + layout.scores;
    float* o = scratch + layout.mix;
    float* maximum = scratch + layout.maximum;
    float* total = scratch + layout.total;
    float* diagonal = scratch + layout.diagonal;
    std::uint32_t* rowPairs = pairArea(layout.rowPairs); // one packed row at a time
    const RelativePositions* relative = op.relative;
    constexpr std::int64_t pairStride = keyBlock; // pairs per packed key row
    constexpr std::int64_t positionPairStride = positionStride;

    auto feature = [&](const float* row, std::int64_t f) { return f < width ? row[f] : 0.0f; };
    for (std::int64_t r = 0; r < rows; ++r) {
        const float* source = op.query + (i0 + r) * op.queryStride + head * width;
        float content[2], position[2];
        for (std::int64_t f = 0; f < pairs; ++f) {
            for (int k = 0; k < 2; ++k) {
                const std::int64_t at = 2 * f + k;
                const float value = feature(source, at);
                const float u
                    = relative && relative->contentBias ? feature(relative->contentBias + head * width, at) : 0;
                const float w
                    = relative && relative->positionBias ? feature(relative->positionBias + head * width, at) : 0;
                content[k] = at < width ? (value + u) * op.scale : 0.0f;
                position[k] = at < width ? (value + w) * op.scale : 0.0f;
            }
            q[r * pairs + f] = bf16Pair(content[0], content[1]);
            if (relative)
                qv[r * pairs + f] = bf16Pair(position[0], position[1]);
        }
    }
    std::fill(o, o + rows * widthPad, 0.0f);
    std::fill(maximum, maximum + rows, -std::numeric_limits<float>::infinity());
    std::fill(total, total + rows, 0.0f);

    for (std::int64_t j0 = 0; j0 < op.keys; j0 += keyBlock) {
        const std::int64_t count = std::min(keyBlock, op.keys - j0);
        const std::int64_t columns = roundUp(count, lanes);
        if (op.keyLayout == KeyLayout::featureMajor) {
            for (std::int64_t f = 0; f < pairs; ++f) {
                const float* low = op.key + (head * width + 2 * f) * op.keyStride + j0;
                const float* high = 2 * f + 1 < width ? low + op.keyStride : nullptr;
                interleavePairs(low, high, count, kt + f * pairStride);
            }
        } else {
            for (std::int64_t j = 0; j < count; ++j) {
                toPairs(op.key + (j0 + j) * op.keyStride + head * width, width, rowPairs);
                for (std::int64_t f = 0; f < pairs; ++f)
                    kt[f * pairStride + j] = rowPairs[f];
            }
        }
        for (std::int64_t f = 0; f < pairs; ++f)
            std::fill(kt + f * pairStride + count, kt + f * pairStride + columns, 0u);
        const std::int64_t keyPairs = (count + 1) / 2;
        for (std::int64_t j = 0; j < keyPairs; ++j) {
            const float* low = op.value + (j0 + 2 * j) * op.valueStride + head * width;
            const float* high = 2 * j + 1 < count ? low + op.valueStride : nullptr;
            interleavePairs(low, high, width, v + j * widthPad);
            std::fill(v + j * widthPad + width, v + (j + 1) * widthPad, 0u);
        }

        std::int64_t r = 0;
        for (; r + tileRows <= rows; r += tileRows)
            pairTile<tileRows>(q + r * pairs, pairs, kt, pairStride, columns, s + r * keyBlock, keyBlock);
        for (; r < rows; ++r)
            pairTile<1>(q + r * pairs, pairs, kt, pairStride, columns, s + r * keyBlock, keyBlock);
        if (relative) {
            const std::int64_t first = relative->center - (i0 + rows - 1) + j0;
            const std::int64_t reach = rows - 1 + count;
            const std::int64_t padded = rows + columns + lanes - 1;
            for (std::int64_t c = 0; c < reach; ++c) {
                toPairs(relative->table + (first + c) * relative->stride + head * width, width, rowPairs);
                for (std::int64_t f = 0; f < pairs; ++f)
                    pt[f * positionPairStride + c] = rowPairs[f];
            }
            for (std::int64_t f = 0; f < pairs; ++f)
                std::fill(pt + f * positionPairStride + reach, pt + f * positionPairStride + padded, 0u);
            // As addPositionTile: one product per register tile covers its rows' diagonals.
            for (r = 0; r < rows; r += tileRows) {
                const int tile = int(std::min<std::int64_t>(tileRows, rows - r));
                const std::int64_t base = rows - r - tile;
                const std::int64_t span = roundUp(columns + tile - 1, lanes);
                if (tile == tileRows)
                    pairTile<tileRows>(
                        qv + r * pairs, pairs, pt + base, positionPairStride, span, diagonal, diagonalStride);
                else
                    for (int i = 0; i < tile; ++i)
                        pairTile<1>(qv + (r + i) * pairs, pairs, pt + base, positionPairStride, span,
                            diagonal + i * diagonalStride, diagonalStride);
                for (int i = 0; i < tile; ++i) {
                    const float* from = diagonal + i * diagonalStride + (tile - 1 - i);
                    float* row = s + (r + i) * keyBlock;
                    for (std::int64_t c = 0; c < columns; c += lanes)
                        avx512::store(row + c, avx512::load(row + c) + avx512::load(from + c));
                }
            }
        }
        for (r = 0; r < rows; ++r)
            std::fill(s + r * keyBlock + count, s + r * keyBlock + columns, -std::numeric_limits<float>::infinity());

        avx512::foldBlock(rows, columns, s, maximum, total, o, widthPad);
        for (r = 0; r < rows; ++r)
            for (std::int64_t j = 0; j < keyPairs; ++j)
                weights[r * (keyBlock / 2) + j] = bf16Pair(s[r * keyBlock + 2 * j], s[r * keyBlock + 2 * j + 1]);
        for (r = 0; r + tileRows <= rows; r += tileRows)
            mixPairs<tileRows>(weights + r * (keyBlock / 2), keyBlock / 2, v, keyPairs, widthPad, o + r * widthPad);
        for (; r < rows; ++r)
            mixPairs<1>(weights + r * (keyBlock / 2), keyBlock / 2, v, keyPairs, widthPad, o + r * widthPad);
    }

    for (std::int64_t r = 0; r < rows; ++r) {
        const float inverse = 1.0f / total[r];
        float* out = op.output + (i0 + r) * op.outputStride + head * width;
        for (std::int64_t f = 0; f < width; ++f)
            out[f] = o[r * widthPad + f] * inverse;
    }
}

#undef TAVRIN_ATTENTION_BF16
