#include "SpeechVAD/Segmentation/SegmentationCheckpoint.h"

#include "ParakeetASR/Networks/ModelFolderError.h"
#include "Platform/Tensor/Ops.h"
#include "SpeechVAD/CheckpointReading.h"
#include "SpeechVAD/Segmentation/SegmentationConfig.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace SpeechVAD::SegmentationCheckpoint {

using namespace CheckpointReading;
using ParakeetASR::Networks::ModelFolderError;
using Platform::Tensor::Tensor;

namespace {

    // The bounds SegmentationModel::configFor reads sizes within.
    constexpr std::int64_t widest = 512;
    constexpr int deepest = 8;

    // [out, in, kernel] -> [out, kernel, in]
    Tensor convolutionLayout(const Tensor& weight)
    {
        const auto& shape = weight.shape();
        const std::int64_t out = shape[0], in = shape[1], kernel = shape[2];
        const std::vector<float> values = weight.toFloats();
        std::vector<float> laid(values.size());
        for (std::int64_t o = 0; o < out; ++o)
            for (std::int64_t i = 0; i < in; ++i)
                for (std::int64_t k = 0; k < kernel; ++k)
                    laid[static_cast<std::size_t>((o * kernel + k) * in + i)]
                        = values[static_cast<std::size_t>((o * in + i) * kernel + k)];
        return Tensor::fromVector(laid, { out, kernel, in });
    }

    // The band-pass filters of the sinc filter bank as its forward pass computes them: 2·pairs filters
    // of 2·half + 1 taps, the cosine (even) ones first, then the sine (odd) ones, each divided by twice
    // its band width. `times` holds 2π·t / rate for t = −half … −1, `window` the first half of the window.
    std::vector<double> sincFilters(const std::vector<float>& lowHz, const std::vector<float>& bandHz,
        const std::vector<float>& window, const std::vector<float>& times, double nyquist)
    {
        const std::size_t pairs = lowHz.size();
        const std::size_t half = window.size();
        const std::size_t taps = 2 * half + 1;
        std::vector<double> filters(2 * pairs * taps);
        for (std::size_t f = 0; f < pairs; ++f) {
            const double low = minLowHz + std::abs(double(lowHz[f]));
            const double high = std::clamp(low + minBandHz + std::abs(double(bandHz[f])), minLowHz, nyquist);
            const double band = high - low;
            double* even = &filters[f * taps];
            double* odd = &filters[(pairs + f) * taps];
            for (std::size_t j = 0; j < half; ++j) {
                const double t = times[j];
                const double left = (std::sin(high * t) - std::sin(low * t)) / (t / 2) * window[j];
                const double oddLeft = (std::cos(low * t) - std::cos(high * t)) / (t / 2) * window[j];
                even[j] = left / (2 * band);
                even[taps - 1 - j] = left / (2 * band);
                odd[j] = oddLeft / (2 * band);
                odd[taps - 1 - j] = -oddLeft / (2 * band);
            }
            even[half] = 2 * band / (2 * band);
            odd[half] = 0;
        }
        return filters;
    }

    int countPresent(const std::map<std::string, ParakeetASR::Networks::TensorDescription>& described,
        const std::string& prefix, const std::string& suffix)
    {
        int count = 0;
        while (count <= deepest && described.count(prefix + std::to_string(count) + suffix))
            ++count;
        return count;
    }

    void checkConfiguration(const ConfigValues& config, std::int64_t hidden, int layers, std::int64_t linearWidth,
        int linearLayers, const SegmentationConfig& fixed)
    {
        auto is = [&](const std::string& path, long long value) {
            auto found = config.integer(path);
            config.expect(path, !found || *found == value, std::to_string(value));
        };
        is("model.sample_rate", fixed.sampleRate);
        is("model.num_channels", 1);
        is("model.sincnet.stride", fixed.sincnetStrides[0]);
        is("model.lstm.hidden_size", hidden);
        is("model.lstm.num_layers", layers);
        is("model.linear.hidden_size", linearWidth);
        is("model.linear.num_layers", linearLayers);
        is("task.max_speakers_per_chunk", 3);
        is("task.max_speakers_per_frame", 2);
        for (const char* path : { "model.lstm.bidirectional", "model.lstm.monolithic" }) {
            auto found = config.flag(path);
            config.expect(path, !found || *found, "true");
        }
    }

} // namespace

Platform::Tensor::nn::ParameterMap convert(
    ParakeetASR::Networks::TensorSource& source, const std::string& configYaml, const std::string& configName)
{
    const ConfigValues config(configYaml, configName);
    const auto described = source.describe();
    const std::string& file = source.fileName();
    const SegmentationConfig fixed = SegmentationConfig::defaultConfig();

    // Sizes from the tensors, within what the loader reads back.
    auto hh = described.find("lstm.weight_hh_l0");
    if (hh == described.end())
        throw ModelFolderError(file + ": tensor 'lstm.weight_hh_l0' is missing");
    const std::int64_t hidden = hh->second.shape.size() == 2 ? hh->second.shape[1] : 0;
    const int layers = countPresent(described, "lstm.weight_hh_l", "");
    auto linear0 = described.find("linear.0.weight");
    const std::int64_t linearWidth
        = linear0 != described.end() && linear0->second.shape.size() == 2 ? linear0->second.shape[0] : 0;
    const int linearLayers = countPresent(described, "linear.", ".weight");
    if (hidden < 1 || hidden > widest || layers > deepest || linearWidth < 1 || linearWidth > widest || linearLayers < 1
        || linearLayers > deepest)
        throw ModelFolderError(file + ": the recurrent or linear layers are not those of a segmentation network");
    checkConfiguration(config, hidden, layers, linearWidth, linearLayers, fixed);

    Platform::Tensor::nn::ParameterMap weights;
    weights["sincnet.wav_norm.weight"] = take(source, described, "sincnet.wav_norm1d.weight", { 1 });
    weights["sincnet.wav_norm.bias"] = take(source, described, "sincnet.wav_norm1d.bias", { 1 });

    // The first stage: the sinc filter bank, at the network's fixed size.
    const std::int64_t filters = fixed.sincnetFilters[0];
    const std::int64_t half = fixed.sincnetKernelSizes[0] / 2;
    const std::string bank = "sincnet.conv1d.0.filterbank.";
    const std::vector<float> lowHz = take(source, described, bank + "low_hz_", { filters / 2, 1 }).toFloats();
    const std::vector<float> bandHz = take(source, described, bank + "band_hz_", { filters / 2, 1 }).toFloats();
    const std::vector<float> window = take(source, described, bank + "window_", { half }).toFloats();
    const std::vector<float> times = take(source, described, bank + "n_", { 1, half }).toFloats();
    const std::vector<double> sinc = sincFilters(lowHz, bandHz, window, times, fixed.sampleRate / 2.0);
    weights["sincnet.conv.0.weight"]
        = Tensor::fromVector(std::vector<float>(sinc.begin(), sinc.end()), { filters, 2 * half + 1, 1 });
    weights["sincnet.conv.0.bias"] = Tensor::zeros({ filters });

    for (std::size_t i = 1; i < fixed.sincnetFilters.size(); ++i) {
        const std::string from = "sincnet.conv1d." + std::to_string(i) + ".";
        const std::string to = "sincnet.conv." + std::to_string(i) + ".";
        const std::int64_t out = fixed.sincnetFilters[i];
        weights[to + "weight"] = convolutionLayout(take(
            source, described, from + "weight", { out, fixed.sincnetFilters[i - 1], fixed.sincnetKernelSizes[i] }));
        weights[to + "bias"] = take(source, described, from + "bias", { out });
    }
    for (std::size_t i = 0; i < fixed.sincnetFilters.size(); ++i) {
        const std::string index = std::to_string(i);
        const std::int64_t width = fixed.sincnetFilters[i];
        weights["sincnet.norm." + index + ".weight"]
            = take(source, described, "sincnet.norm1d." + index + ".weight", { width });
        weights["sincnet.norm." + index + ".bias"]
            = take(source, described, "sincnet.norm1d." + index + ".bias", { width });
    }

    // Gate order (input, forget, cell, output) is the same on both sides; the two biases add up.
    for (int k = 0; k < layers; ++k) {
        const std::int64_t input = k == 0 ? fixed.sincnetFilters.back() : 2 * hidden;
        for (const auto& [suffix, stack] :
            { std::pair<std::string, std::string> { "", "lstm_fwd" }, { "_reverse", "lstm_bwd" } }) {
            const std::string from = std::to_string(k) + suffix;
            const std::string to = stack + ".layers." + std::to_string(k) + ".";
            weights[to + "Wx"] = take(source, described, "lstm.weight_ih_l" + from, { 4 * hidden, input });
            weights[to + "Wh"] = take(source, described, "lstm.weight_hh_l" + from, { 4 * hidden, hidden });
            weights[to + "bias"] = take(source, described, "lstm.bias_ih_l" + from, { 4 * hidden })
                + take(source, described, "lstm.bias_hh_l" + from, { 4 * hidden });
        }
    }
    for (int i = 0; i < linearLayers; ++i) {
        const std::string name = "linear." + std::to_string(i) + ".";
        weights[name + "weight"]
            = take(source, described, name + "weight", { linearWidth, i == 0 ? 2 * hidden : linearWidth });
        weights[name + "bias"] = take(source, described, name + "bias", { linearWidth });
    }
    weights["classifier.weight"] = take(source, described, "classifier.weight", { fixed.numClasses, linearWidth });
    weights["classifier.bias"] = take(source, described, "classifier.bias", { fixed.numClasses });

    requireFinite(weights, file);
    return weights;
}

} // namespace SpeechVAD::SegmentationCheckpoint
