// ConvolutionSubsampling.cpp - channels-last image [time][band][channel]; the 3×3 layers run directly,
// the pointwise ones and the output map as matrix products.
#include "ParakeetASR/Networks/ConvolutionSubsampling.h"

#include "ParakeetASR/Networks/PanelKernels.h"
#include "ParakeetASR/Networks/RowKernels.h"
#include "Platform/Async/ComputeLoop.h"

#include <algorithm>
#include <memory>

namespace ParakeetASR::Networks {

using Platform::Async::ComputeLoop;

namespace {

    const std::string subsamplingPrefix = "encoder.pre_encode.";

    // [channels, 1, 3, 3] -> [9][channels].
    std::vector<float> tapMajor(const std::vector<float>& kernel, int channels)
    {
        std::vector<float> result(kernel.size());
        for (int c = 0; c < channels; ++c) {
            for (int tap = 0; tap < 9; ++tap)
                result[static_cast<std::size_t>(tap) * channels + c] = kernel[static_cast<std::size_t>(c) * 9 + tap];
        }
        return result;
    }

    void zeroFrom(std::vector<float>& image, int valid, int frames, std::size_t frameSize)
    {
        if (valid < frames)
            std::fill(image.begin() + static_cast<std::ptrdiff_t>(valid * frameSize), image.end(), 0.0f);
    }

    // One output frame of a depthwise 3×3, stride 2, padding 1 over frames of [bands][channels]: rows[dt] is
    // input frame 2t + dt − 1, null outside the image.
    void depthwiseFrame(const float* const rows[3], int bands, int channels, const std::vector<float>& kernel,
        const std::vector<float>& bias, float* output)
    {
        const int outBands = static_cast<int>(ConvolutionSubsampling::halved(bands));
        for (int f = 0; f < outBands; ++f) {
            float* out = output + static_cast<std::size_t>(f) * channels;
            std::copy(bias.begin(), bias.end(), out);
            for (int dt = 0; dt < 3; ++dt) {
                if (!rows[dt])
                    continue;
                for (int df = 0; df < 3; ++df) {
                    const int jf = 2 * f + df - 1;
                    if (jf < 0 || jf >= bands)
                        continue;
                    detail::multiplyAdd(out, rows[dt] + static_cast<std::size_t>(jf) * channels,
                        kernel.data() + static_cast<std::size_t>(dt * 3 + df) * channels,
                        static_cast<std::size_t>(channels));
                }
            }
        }
    }

    // Depthwise 3×3, stride 2, padding 1 over [frames][bands][channels] into output (resized), output frames
    // spread over the loop.
    void depthwise(const std::vector<float>& input, int frames, int bands, int channels,
        const std::vector<float>& kernel, const std::vector<float>& bias, std::vector<float>& output, ComputeLoop& loop)
    {
        const int outFrames = static_cast<int>(ConvolutionSubsampling::halved(frames));
        const std::size_t frameSize = static_cast<std::size_t>(bands) * channels;
        const std::size_t outFrameSize = static_cast<std::size_t>(ConvolutionSubsampling::halved(bands)) * channels;
        output.resize(static_cast<std::size_t>(outFrames) * outFrameSize);
        loop.run(outFrames, [&](int t, int) {
            const float* rows[3];
            for (int dt = 0; dt < 3; ++dt) {
                const int it = 2 * t + dt - 1;
                rows[dt] = it < 0 || it >= frames ? nullptr : input.data() + static_cast<std::size_t>(it) * frameSize;
            }
            depthwiseFrame(
                rows, bands, channels, kernel, bias, output.data() + static_cast<std::size_t>(t) * outFrameSize);
        });
    }

} // namespace

ConvolutionSubsampling::ConvolutionSubsampling(NetworkWeights& weights, int bands)
    : m_bands(bands)
{
    const auto firstShape = weights.shape(subsamplingPrefix + "conv.0.weight");
    m_channels = firstShape.empty() ? 0 : static_cast<int>(firstShape[0]);
    if (m_channels < 1)
        weights.fail(subsamplingPrefix + "conv.0.weight", "has no output channels");
    const int c = m_channels;
    m_firstKernel = tapMajor(weights.take(subsamplingPrefix + "conv.0.weight", { c, 1, 3, 3 }), c);
    m_firstBias = weights.take(subsamplingPrefix + "conv.0.bias", { c });
    const char* depthwiseLayers[] = { "conv.2", "conv.5" };
    const char* pointwiseLayers[] = { "conv.3", "conv.6" };
    for (int block = 0; block < 2; ++block) {
        const std::string dw = subsamplingPrefix + depthwiseLayers[block];
        m_depthwise[block].kernel = tapMajor(weights.take(dw + ".weight", { c, 1, 3, 3 }), c);
        m_depthwise[block].bias = weights.take(dw + ".bias", { c });
        const std::string pw = subsamplingPrefix + pointwiseLayers[block];
        m_pointwise[block] = weights.takeMatrix(pw + ".weight", c, c).toPanels();
        m_pointwiseBias[block] = weights.take(pw + ".bias", { c });
    }
    const int outBands = static_cast<int>(outputLength(bands));
    const auto outShape = weights.shape(subsamplingPrefix + "out.weight");
    m_width = outShape.empty() ? 0 : static_cast<int>(outShape[0]);
    if (m_width < 1)
        weights.fail(subsamplingPrefix + "out.weight", "has no outputs");
    MatrixRows out = weights.takeMatrix(subsamplingPrefix + "out.weight", m_width, c * outBands);
    // The checkpoint flattens each frame channel-major (c · bands + f); the image here is band-major.
    std::vector<int> order(static_cast<std::size_t>(c) * outBands);
    for (int f = 0; f < outBands; ++f) {
        for (int channel = 0; channel < c; ++channel)
            order[static_cast<std::size_t>(f) * c + channel] = channel * outBands + f;
    }
    out.permuteInputs(order);
    m_out = out.toPanels();
    m_outBias = weights.take(subsamplingPrefix + "out.bias", { m_width });
}

std::vector<float> ConvolutionSubsampling::forward(const _Float16* mel, int frames, int valid, ComputeLoop& loop) const
{
    std::vector<float> melValues(static_cast<std::size_t>(m_bands) * frames);
    detail::widenHalves(mel, melValues.size(), melValues.data());
    return forward(melValues.data(), frames, valid, loop);
}

std::vector<float> ConvolutionSubsampling::forward(
    const float* melValues, int frames, int valid, ComputeLoop& loop) const
{
    const int c = m_channels;
    // The first layer reads one channel: gather its nine taps per output and map them to every channel.
    // Its image is the largest of the encoder (a quarter of the mel frames × half the bands × channels), so
    // it is never kept whole: each task makes the frames its share of the first depthwise layer reads.
    const int frames1 = static_cast<int>(halved(frames)), bands1 = static_cast<int>(halved(m_bands));
    const int valid0 = std::min(valid, frames);
    // Frames of the first image at or past its valid length enter the depthwise layer as zeros.
    const int valid1 = std::min(static_cast<int>(halved(valid)), frames1);
    const std::size_t frameSize1 = static_cast<std::size_t>(bands1) * c;
    auto firstFrame = [&](int t, float* image) {
        if (t >= valid1) {
            std::fill(image, image + frameSize1, 0.0f);
            return;
        }
        for (int f = 0; f < bands1; ++f) {
            float* out = image + static_cast<std::size_t>(f) * c;
            std::copy(m_firstBias.begin(), m_firstBias.end(), out);
            for (int dt = 0; dt < 3; ++dt) {
                for (int df = 0; df < 3; ++df) {
                    const int it = 2 * t + dt - 1, jf = 2 * f + df - 1;
                    if (it < 0 || it >= valid0 || jf < 0 || jf >= m_bands)
                        continue;
                    detail::addScaled(out, m_firstKernel.data() + static_cast<std::size_t>(dt * 3 + df) * c,
                        melValues[static_cast<std::size_t>(jf) * frames + it], static_cast<std::size_t>(c));
                }
            }
            detail::reluInPlace(out, static_cast<std::size_t>(c));
        }
    };
    const int frames2 = static_cast<int>(halved(frames1)), bands2 = static_cast<int>(halved(bands1));
    const std::size_t frameSize2 = static_cast<std::size_t>(bands2) * c;
    // The images are kept between calls: allocating them afresh costs more than filling them.
    std::vector<float>& image = m_image;
    std::vector<float>& mixed = m_mixed;
    image.resize(static_cast<std::size_t>(frames2) * frameSize2);
    constexpr int framesPerTask = 4;
    const std::size_t scratchFrames = 2 * framesPerTask + 1;
    std::unique_ptr<float[]> scratch(new float[scratchFrames * frameSize1 * static_cast<std::size_t>(loop.threads())]);
    loop.run((frames2 + framesPerTask - 1) / framesPerTask, [&](int task, int participant) {
        float* own = scratch.get() + scratchFrames * frameSize1 * static_cast<std::size_t>(participant);
        const int begin = task * framesPerTask, end = std::min(frames2, begin + framesPerTask);
        const int first = 2 * begin - 1; // the first-layer frame in own[0]
        for (int t = std::max(first, 0); t <= std::min(2 * end - 1, frames1 - 1); ++t)
            firstFrame(t, own + static_cast<std::size_t>(t - first) * frameSize1);
        for (int t = begin; t < end; ++t) {
            const float* rows[3];
            for (int dt = 0; dt < 3; ++dt) {
                const int it = 2 * t + dt - 1;
                rows[dt] = it < 0 || it >= frames1 ? nullptr : own + static_cast<std::size_t>(it - first) * frameSize1;
            }
            depthwiseFrame(rows, bands1, c, m_depthwise[0].kernel, m_depthwise[0].bias,
                image.data() + static_cast<std::size_t>(t) * frameSize2);
        }
    });
    int length = static_cast<int>(halved(halved(valid)));
    int currentFrames = frames2, currentBands = bands2;

    for (int block = 0; block < 2; ++block) {
        if (block > 0) {
            zeroFrom(mixed, std::min(length, currentFrames), currentFrames, static_cast<std::size_t>(currentBands) * c);
            depthwise(
                mixed, currentFrames, currentBands, c, m_depthwise[block].kernel, m_depthwise[block].bias, image, loop);
            currentFrames = static_cast<int>(halved(currentFrames));
            currentBands = static_cast<int>(halved(currentBands));
            length = static_cast<int>(halved(length));
        }
        const std::size_t frameSize = static_cast<std::size_t>(currentBands) * c;
        zeroFrom(image, std::min(length, currentFrames), currentFrames, frameSize);
        mixed.resize(image.size());
        m_pointwise[block].multiply(image.data(), c, currentFrames * currentBands, mixed.data(), c,
            m_pointwiseBias[block], &loop, Activation::relu);
    }
    zeroFrom(mixed, std::min(length, currentFrames), currentFrames, static_cast<std::size_t>(currentBands) * c);

    std::vector<float> output(static_cast<std::size_t>(currentFrames) * m_width);
    m_out.multiply(mixed.data(), static_cast<std::ptrdiff_t>(currentBands) * c, currentFrames, output.data(), m_width,
        m_outBias, &loop);
    return output;
}

void ConvolutionSubsampling::useIntegerProducts()
{
    for (PanelMatrix& matrix : m_pointwise)
        matrix.useIntegerProducts();
    m_out.useIntegerProducts();
}

} // namespace ParakeetASR::Networks
