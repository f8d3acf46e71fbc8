// FusedAttentionBlocks.h - the block kernels of FusedAttention for one instruction set.
//
// Included by FusedAttention.cpp once per instruction set, inside that set's namespace, with
// TAVRIN_ATTENTION_TARGET (the function attribute), TAVRIN_ATTENTION_LANES (floats per vector),
// TAVRIN_ATTENTION_ROWS and _VECTORS (a register tile: query rows by vectors) and TAVRIN_ATTENTION_FMA / _MAX / _MIN /
// _SET1 defined; hence no include guard. Every function carries the target attribute, so the vector helpers inline into
// the kernels under GCC and clang alike and vectors never cross a call.

typedef float Vec __attribute__((vector_size(TAVRIN_ATTENTION_LANES * sizeof(float))));
typedef std::int32_t IntVec __attribute__((vector_size(TAVRIN_ATTENTION_LANES * sizeof(float))));
constexpr std::int64_t lanes = TAVRIN_ATTENTION_LANES;
constexpr int tileRows = TAVRIN_ATTENTION_ROWS;
constexpr int tileVectors = TAVRIN_ATTENTION_VECTORS;

TAVRIN_ATTENTION_TARGET __attribute__((always_inline)) inline Vec load(const float* p)
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

TAVRIN_ATTENTION_TARGET __attribute__((always_inline)) inline void store(float* p, Vec v)
{
    std::memcpy(p, &v, sizeof v);
}

// Every lane set to x through the instruction set's own broadcast: `Vec {} + x` is an addition the compiler must
// keep (0 + -0 is +0), a second instruction in the products' inner loops where a broadcast load would do.
TAVRIN_ATTENTION_TARGET __attribute__((always_inline)) inline Vec broadcast(float x)
{
    return TAVRIN_ATTENTION_SET1(x);
}

TAVRIN_ATTENTION_TARGET __attribute__((always_inline)) inline Vec fma(Vec a, Vec b, Vec c)
{
    return TAVRIN_ATTENTION_FMA(a, b, c);
}

// e^x as in VectorMath.h; below -88 the exponent bits give exactly 0, which masks padded keys.
TAVRIN_ATTENTION_TARGET __attribute__((always_inline)) inline Vec expLanes(Vec x)
{
    x = TAVRIN_ATTENTION_MIN(x, broadcast(88.0f));
    x = TAVRIN_ATTENTION_MAX(x, broadcast(-88.0f));
    Platform::Tensor::Detail::expInPlace<Vec, IntVec>(x);
    return x;
}

// s[r][c] = q[r] · kt[.][c] for `rows` rows (R at a time) and `columns` columns (a multiple of lanes).
template <int R>
TAVRIN_ATTENTION_TARGET __attribute__((always_inline)) inline void scoreTile(const float* q, std::int64_t width,
    const float* kt, std::int64_t ktStride, std::int64_t columns, float* s, std::int64_t sStride)
{
    std::int64_t c = 0;
    for (; c + tileVectors * lanes <= columns; c += tileVectors * lanes) {
        Vec acc[R][tileVectors] = {};
        for (std::int64_t f = 0; f < width; ++f) {
            Vec k[tileVectors];
#pragma GCC unroll 4
            for (int x = 0; x < tileVectors; ++x)
                k[x] = load(kt + f * ktStride + c + x * lanes);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const Vec b = broadcast(q[r * width + f]);
#pragma GCC unroll 4
                for (int x = 0; x < tileVectors; ++x)
                    acc[r][x] = fma(b, k[x], acc[r][x]);
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (int x = 0; x < tileVectors; ++x)
                store(s + r * sStride + c + x * lanes, acc[r][x]);
    }
    for (; c < columns; c += lanes) {
        Vec acc[R] = {};
        for (std::int64_t f = 0; f < width; ++f) {
            const Vec k = load(kt + f * ktStride + c);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r)
                acc[r] = fma(broadcast(q[r * width + f]), k, acc[r]);
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            store(s + r * sStride + c, acc[r]);
    }
}

// s[c] += qv · pt[.][offset + c]: one query row against its own diagonal of the position table.
TAVRIN_ATTENTION_TARGET __attribute__((always_inline)) inline void addPositionRow(const float* qv, std::int64_t width,
    const float* pt, std::int64_t ptStride, std::int64_t offset, std::int64_t columns, float* s)
{
    for (std::int64_t c = 0; c < columns; c += lanes) {
        Vec a = load(s + c);
        for (std::int64_t f = 0; f < width; ++f)
            a = fma(broadcast(qv[f]), load(pt + f * ptStride + offset + c), a);
        store(s + c, a);
    }
}

// Position scores for R query rows at once: row r + i reads the table from column
// base + (R - 1 - i), so one product over the columns from `base` covers the tile's diagonals, with
// R - 1 columns more than a row needs.
template <int R>
TAVRIN_ATTENTION_TARGET __attribute__((always_inline)) inline void addPositionTile(const float* qv, std::int64_t width,
    const float* pt, std::int64_t ptStride, std::int64_t base, std::int64_t columns, float* diagonal, float* s,
    std::int64_t sStride)
{
    const std::int64_t span = roundUp(columns + R - 1, lanes);
    scoreTile<R>(qv, width, pt + base, ptStride, span, diagonal, diagonalStride);
#pragma GCC unroll 8
    for (int i = 0; i < R; ++i) {
        const float* from = diagonal + i * diagonalStride + (R - 1 - i);
        float* row = s + i * sStride;
        for (std::int64_t c = 0; c < columns; c += lanes)
            store(row + c, load(row + c) + load(from + c));
    }
}

// o[r] += Σ_j p[r][j] v[j] over `count` keys, for R rows; `widthPad` is a multiple of lanes.
template <int R>
TAVRIN_ATTENTION_TARGET __attribute__((always_inline)) inline void mixTile(
    const float* p, std::int64_t pStride, const float* v, std::int64_t count, std::int64_t widthPad, float* o)
{
    std::int64_t c = 0;
    for (; c + tileVectors * lanes <= widthPad; c += tileVectors * lanes) {
        Vec acc[R][tileVectors];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (int k = 0; k < tileVectors; ++k)
                acc[r][k] = load(o + r * widthPad + c + k * lanes);
        for (std::int64_t j = 0; j < count; ++j) {
            Vec x[tileVectors];
#pragma GCC unroll 4
            for (int k = 0; k < tileVectors; ++k)
                x[k] = load(v + j * widthPad + c + k * lanes);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const Vec b = broadcast(p[r * pStride + j]);
#pragma GCC unroll 4
                for (int k = 0; k < tileVectors; ++k)
                    acc[r][k] = fma(b, x[k], acc[r][k]);
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (int k = 0; k < tileVectors; ++k)
                store(o + r * widthPad + c + k * lanes, acc[r][k]);
    }
    for (; c < widthPad; c += lanes) {
        Vec acc[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            acc[r] = load(o + r * widthPad + c);
        for (std::int64_t j = 0; j < count; ++j) {
            const Vec x = load(v + j * widthPad + c);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r)
                acc[r] = fma(broadcast(p[r * pStride + j]), x, acc[r]);
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            store(o + r * widthPad + c, acc[r]);
    }
}

// Folds one block of scores into the running softmax of each row: the scores become the block's
// weights against the new maximum, and the row's sum and mix shrink by e^(old max - new max).
TAVRIN_ATTENTION_TARGET inline void foldBlock(
    std::int64_t rows, std::int64_t columns, float* s, float* maximum, float* total, float* o, std::int64_t widthPad)
{
    for (std::int64_t r = 0; r < rows; ++r) {
        float* row = s + r * keyBlock;
        Vec largest = broadcast(-std::numeric_limits<float>::infinity());
        for (std::int64_t c = 0; c < columns; c += lanes)
            largest = TAVRIN_ATTENTION_MAX(largest, load(row + c));
        float top = maximum[r];
        for (std::int64_t i = 0; i < lanes; ++i)
            top = std::max(top, largest[i]);
        const float shrink = std::exp(maximum[r] - top);
        maximum[r] = top;
        Vec sum {};
        const Vec topLanes = broadcast(top);
        for (std::int64_t c = 0; c < columns; c += lanes) {
            const Vec e = expLanes(load(row + c) - topLanes);
            store(row + c, e);
            sum += e;
        }
        float blockTotal = 0.0f;
        for (std::int64_t i = 0; i < lanes; ++i)
            blockTotal += sum[i];
        total[r] = total[r] * shrink + blockTotal;
        const Vec shrinkLanes = broadcast(shrink);
        float* mix = o + r * widthPad;
        for (std::int64_t c = 0; c < widthPad; c += lanes)
            store(mix + c, load(mix + c) * shrinkLanes);
    }
}

TAVRIN_ATTENTION_TARGET inline void packKeys(
    const AttentionOperands& op, std::int64_t head, std::int64_t first, std::int64_t count, float* kt)
{
    const std::int64_t width = op.width;
    if (op.keyLayout == KeyLayout::featureMajor) {
        for (std::int64_t f = 0; f < width; ++f)
            std::memcpy(kt + f * keyBlock, op.key + (head * width + f) * op.keyStride + first, sizeof(float) * count);
    } else {
        for (std::int64_t j = 0; j < count; ++j) {
            const float* source = op.key + (first + j) * op.keyStride + head * width;
            for (std::int64_t f = 0; f < width; ++f)
                kt[f * keyBlock + j] = source[f];
        }
    }
    const std::int64_t padded = roundUp(count, lanes);
    for (std::int64_t f = 0; f < width; ++f)
        std::fill(kt + f * keyBlock + count, kt + f * keyBlock + padded, 0.0f);
}

// The table rows a block needs: query rows [i0, i0 + rows) and keys [j0, j0 + count) reach rows
// center - (i0 + rows - 1) + j0 onwards; column c of `pt` holds that first row plus c.
TAVRIN_ATTENTION_TARGET inline void packPositions(const AttentionOperands& op, std::int64_t head, std::int64_t i0,
    std::int64_t rows, std::int64_t j0, std::int64_t count, float* pt)
{
    const RelativePositions& relative = *op.relative;
    const std::int64_t width = op.width;
    const std::int64_t columns = rows + count - 1;
    // Tiles read up to R - 1 + a vector's lanes beyond a row's own columns (addPositionTile).
    const std::int64_t padded = rows + roundUp(count, lanes) + lanes - 1;
    const std::int64_t first = relative.center - (i0 + rows - 1) + j0;
    for (std::int64_t c = 0; c < columns; ++c) {
        const float* source = relative.table + (first + c) * relative.stride + head * width;
        for (std::int64_t f = 0; f < width; ++f)
            pt[f * positionStride + c] = source[f];
    }
    for (std::int64_t f = 0; f < width; ++f)
        std::fill(pt + f * positionStride + columns, pt + f * positionStride + padded, 0.0f);
}

// Asks for the keys and values of the block from `first` on while this block is computed: their rows lie
// a whole row of all heads apart, too far for the processor to foresee, and each would wait on memory.
TAVRIN_ATTENTION_TARGET inline void prefetchBlock(const AttentionOperands& op, std::int64_t head, std::int64_t first)
{
    const std::int64_t count = std::min(keyBlock, op.keys - first);
    constexpr std::int64_t line = 64 / sizeof(float);
    for (std::int64_t j = 0; j < count; ++j) {
        const float* value = op.value + (first + j) * op.valueStride + head * op.width;
        for (std::int64_t f = 0; f < op.width; f += line)
            __builtin_prefetch(value + f, 0, 2);
        if (op.keyLayout == KeyLayout::positionMajor) {
            const float* key = op.key + (first + j) * op.keyStride + head * op.width;
            for (std::int64_t f = 0; f < op.width; f += line)
                __builtin_prefetch(key + f, 0, 2);
        }
    }
}

TAVRIN_ATTENTION_TARGET TAVRIN_KERNEL_O3 void runTask(const AttentionOperands& op, std::int64_t task, float* scratch)
{
    const std::int64_t width = op.width;
    const std::int64_t blocks = (op.queries + queryBlock - 1) / queryBlock;
    const std::int64_t head = task / blocks;
    const std::int64_t i0 = task % blocks * queryBlock;
    const std::int64_t rows = std::min(queryBlock, op.queries - i0);
    const std::int64_t widthPad = roundUp(width, lanes);
    const ScratchLayout layout(width);
    float* q = scratch + layout.query;
    float* qv = scratch + layout.positionQuery;
    float* kt = scratch + layout.keys;
    float* v = scratch + layout.values;
    float* s = scratch + layout.scores;
    float* o = scratch + layout.mix;
    float* maximum = scratch + layout.maximum;
    float* total = scratch + layout.total;
    float* pt = scratch + layout.positions;
    float* diagonal = scratch + layout.diagonal;
    const RelativePositions* relative = op.relative;

    // Queries with their biases and the scale folded in.
    for (std::int64_t r = 0; r < rows; ++r) {
        const float* source = op.query + (i0 + r) * op.queryStride + head * width;
        const float* contentBias = relative && relative->contentBias ? relative->contentBias + head * width : nullptr;
        const float* positionBias
            = relative && relative->positionBias ? relative->positionBias + head * width : nullptr;
        for (std::int64_t f = 0; f < width; ++f) {
            q[r * width + f] = (source[f] + (contentBias ? contentBias[f] : 0.0f)) * op.scale;
            if (relative)
                qv[r * width + f] = (source[f] + (positionBias ? positionBias[f] : 0.0f)) * op.scale;
        }
    }
    std::fill(o, o + rows * widthPad, 0.0f);
    std::fill(maximum, maximum + rows, -std::numeric_limits<float>::infinity());
    std::fill(total, total + rows, 0.0f);

    for (std::int64_t j0 = 0; j0 < op.keys; j0 += keyBlock) {
        const std::int64_t count = std::min(keyBlock, op.keys - j0);
        const std::int64_t columns = roundUp(count, lanes);
        packKeys(op, head, j0, count, kt);
        for (std::int64_t j = 0; j < count; ++j) {
            float* row = v + j * widthPad;
            std::memcpy(row, op.value + (j0 + j) * op.valueStride + head * width, sizeof(float) * width);
            std::fill(row + width, row + widthPad, 0.0f);
        }

        prefetchBlock(op, head, j0 + keyBlock);

        std::int64_t r = 0;
        for (; r + tileRows <= rows; r += tileRows)
            scoreTile<tileRows>(q + r * width, width, kt, keyBlock, columns, s + r * keyBlock, keyBlock);
        for (; r < rows; ++r)
            scoreTile<1>(q + r * width, width, kt, keyBlock, columns, s + r * keyBlock, keyBlock);
        if (relative) {
            packPositions(op, head, i0, rows, j0, count, pt);
            for (r = 0; r + tileRows <= rows; r += tileRows)
                addPositionTile<tileRows>(qv + r * width, width, pt, positionStride, rows - r - tileRows, columns,
                    diagonal, s + r * keyBlock, keyBlock);
            for (; r < rows; ++r)
                addPositionRow(qv + r * width, width, pt, positionStride, rows - 1 - r, columns, s + r * keyBlock);
        }
        for (r = 0; r < rows; ++r)
            std::fill(s + r * keyBlock + count, s + r * keyBlock + columns, -std::numeric_limits<float>::infinity());

        foldBlock(rows, columns, s, maximum, total, o, widthPad);
        for (r = 0; r + tileRows <= rows; r += tileRows)
            mixTile<tileRows>(s + r * keyBlock, keyBlock, v, count, widthPad, o + r * widthPad);
        for (; r < rows; ++r)
            mixTile<1>(s + r * keyBlock, keyBlock, v, count, widthPad, o + r * widthPad);
    }

    for (std::int64_t r = 0; r < rows; ++r) {
        const float inverse = 1.0f / total[r];
        float* out = op.output + (i0 + r) * op.outputStride + head * width;
        for (std::int64_t f = 0; f < width; ++f)
            out[f] = o[r * widthPad + f] * inverse;
    }
}
