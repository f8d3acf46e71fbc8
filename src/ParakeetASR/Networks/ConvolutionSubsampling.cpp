// ConvolutionSubsampling.cpp - channels-last image [time][band][channel]; the 3×3 layers run directly,
// the pointwise ones and the output map as matrix products.
#include "ParakeetASR/Networks/ConvolutionSubsampling.h"

#include "ParakeetASR/Networks/ParallelLoop.h"

#include <algorithm>

namespace ParakeetASR::Networks {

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

    void relu(std::vector<float>& values)
    {
        for (float& value : values)
            value = std::max(value, 0.0f);
    }

    // Depthwise 3×3, stride 2, padding 1 over [frames][bands][channels].
    std::vector<float> depthwise(const std::vector<float>& input, int frames, int bands, int channels,
        const std::vector<float>& kernel, const std::vector<float>& bias)
    {
        const int outFrames = static_cast<int>(ConvolutionSubsampling::halved(frames));
        const int outBands = static_cast<int>(ConvolutionSubsampling::halved(bands));
        std::vector<float> output(static_cast<std::size_t>(outFrames) * outBands * channels);
        for (int t = 0; t < outFrames; ++t) {
            for (int f = 0; f < outBands; ++f) {
                float* out = output.data() + (static_cast<std::size_t>(t) * outBands + f) * channels;
                std::copy(bias.begin(), bias.end(), out);
                for (int dt = 0; dt < 3; ++dt) {
                    const int it = 2 * t + dt - 1;
                    if (it < 0 || it >= frames)
                        continue;
                    for (int df = 0; df < 3; ++df) {
                        const int jf = 2 * f + df - 1;
                        if (jf < 0 || jf >= bands)
                            continue;
                        const float* in = input.data() + (static_cast<std::size_t>(it) * bands + jf) * channels;
                        const float* w = kernel.data() + static_cast<std::size_t>(dt * 3 + df) * channels;
                        for (int c = 0; c < channels; ++c)
                            out[c] += in[c] * w[c];
                    }
                }
            }
        }
        return output;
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

std::vector<float> ConvolutionSubsampling::forward(const _Float16* mel, int frames, int valid, ParallelLoop& loop) const
{
    const int c = m_channels;
    // The first layer reads one channel: gather its nine taps per output and map them to every channel.
    int length = valid;
    const int frames1 = static_cast<int>(halved(frames)), bands1 = static_cast<int>(halved(m_bands));
    std::vector<float> image(static_cast<std::size_t>(frames1) * bands1 * c);
    const int valid0 = std::min(length, frames);
    loop.run(frames1, [&](int t, int) {
        for (int f = 0; f < bands1; ++f) {
            float taps[9];
            for (int dt = 0; dt < 3; ++dt) {
                for (int df = 0; df < 3; ++df) {
                    const int it = 2 * t + dt - 1, jf = 2 * f + df - 1;
                    const bool inside = it >= 0 && it < valid0 && jf >= 0 && jf < m_bands;
                    taps[dt * 3 + df]
                        = inside ? static_cast<float>(mel[static_cast<std::size_t>(jf) * frames + it]) : 0.0f;
                }
            }
            float* out = image.data() + (static_cast<std::size_t>(t) * bands1 + f) * c;
            for (int channel = 0; channel < c; ++channel) {
                float sum = m_firstBias[channel];
                for (int tap = 0; tap < 9; ++tap)
                    sum += taps[tap] * m_firstKernel[static_cast<std::size_t>(tap) * c + channel];
                out[channel] = std::max(sum, 0.0f);
            }
        }
    });
    length = static_cast<int>(halved(length));

    int currentFrames = frames1, currentBands = bands1;
    for (int block = 0; block < 2; ++block) {
        zeroFrom(image, std::min(length, currentFrames), currentFrames, static_cast<std::size_t>(currentBands) * c);
        image = depthwise(image, currentFrames, currentBands, c, m_depthwise[block].kernel, m_depthwise[block].bias);
        currentFrames = static_cast<int>(halved(currentFrames));
        currentBands = static_cast<int>(halved(currentBands));
        length = static_cast<int>(halved(length));
        const std::size_t frameSize = static_cast<std::size_t>(currentBands) * c;
        zeroFrom(image, std::min(length, currentFrames), currentFrames, frameSize);
        std::vector<float> mixed(image.size());
        m_pointwise[block].multiply(
            image.data(), c, currentFrames * currentBands, mixed.data(), c, m_pointwiseBias[block], &loop);
        relu(mixed);
        image = std::move(mixed);
    }
    zeroFrom(image, std::min(length, currentFrames), currentFrames, static_cast<std::size_t>(currentBands) * c);

    std::vector<float> output(static_cast<std::size_t>(currentFrames) * m_width);
    m_out.multiply(image.data(), static_cast<std::ptrdiff_t>(currentBands) * c, currentFrames, output.data(), m_width,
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
