// CheckpointConfig.cpp - config.json of a checkpoint: strict reading, expected tensors, recogniser form.
#include "ParakeetASR/Networks/CheckpointConfig.h"

#include "ParakeetASR/Networks/ConvolutionSubsampling.h"
#include "ParakeetASR/Networks/ModelFolderError.h"
#include "ParakeetASR/Networks/RecogniserLimits.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

namespace ParakeetASR::Networks {

namespace {

    using Json = nlohmann::json;

    constexpr std::uintmax_t maxConfigSize = 16 << 20;
    constexpr int maxExtent = 1 << 20;
    // Far above the real models (24 layers; 0.6 billion weights), far below what building the lists
    // or allocating the weights could survive.
    constexpr int maxLayers = 256;
    constexpr std::int64_t maxParameters = std::int64_t(1) << 33;

    class Reader {
    public:
        Reader(const Json& root, std::string file)
            : m_root(root)
            , m_file(std::move(file))
        {
        }

        [[noreturn]] void fail(const std::string& member, const std::string& problem) const
        {
            throw ModelFolderError(m_file + ": '" + member + "' " + problem);
        }

        // The member at a dotted path, or nullptr.
        const Json* find(const std::string& path) const
        {
            const Json* node = &m_root;
            std::size_t start = 0;
            while (true) {
                const std::size_t dot = path.find('.', start);
                const std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
                if (!node->is_object())
                    return nullptr;
                auto it = node->find(key);
                if (it == node->end() || it->is_null())
                    return nullptr;
                node = &*it;
                if (dot == std::string::npos)
                    return node;
                start = dot + 1;
            }
        }

        int integer(const std::string& path, int minimum) const
        {
            const Json* value = find(path);
            if (!value)
                fail(path, "is missing");
            if (!value->is_number_integer() || value->get<std::int64_t>() < minimum
                || value->get<std::int64_t>() > maxExtent)
                fail(path, "must be an integer from " + std::to_string(minimum) + " to " + std::to_string(maxExtent));
            return static_cast<int>(value->get<std::int64_t>());
        }

        int integerOr(const std::string& path, int minimum, int fallback) const
        {
            return find(path) ? integer(path, minimum) : fallback;
        }

        double number(const std::string& path, double minimum, double maximum) const
        {
            const Json* value = find(path);
            if (!value || !value->is_number() || !std::isfinite(value->get<double>()) || value->get<double>() < minimum
                || value->get<double>() > maximum)
                fail(path, "must be a number from " + Json(minimum).dump() + " to " + Json(maximum).dump());
            return value->get<double>();
        }

        bool flagOr(const std::string& path, bool fallback) const
        {
            const Json* value = find(path);
            if (!value)
                return fallback;
            if (!value->is_boolean())
                fail(path, "must be true or false");
            return value->get<bool>();
        }

        std::string textOr(const std::string& path, const std::string& fallback) const
        {
            const Json* value = find(path);
            if (!value)
                return fallback;
            if (!value->is_string())
                fail(path, "must be text");
            return value->get<std::string>();
        }

        const std::string& file() const { return m_file; }

    private:
        const Json& m_root;
        std::string m_file;
    };

    // A model the recogniser would refuse to load is refused before anything is converted, naming the
    // member of this configuration that sets the refused value.
    void checkRecogniserLimits(const CheckpointConfig& config, const Reader& reader, const std::string& durationsPath)
    {
        const std::vector<std::int64_t> durations(config.durations.begin(), config.durations.end());
        const RecogniserSettings settings { config.bands, config.sampleRate, config.fftSize, config.hop, config.window,
            config.preEmphasis, config.width, config.layers, 8, config.predictionHidden, config.predictionLayers,
            config.vocabulary, config.vocabulary, static_cast<std::int64_t>(durations.size()), durations };
        const auto breach = recogniserLimitBreach(settings);
        if (!breach)
            return;
        const std::string rate = reader.find("preprocessor.sample_rate") ? "preprocessor.sample_rate" : "sample_rate";
        const std::map<std::string, std::string> sources { { "numMelBins", "encoder.feat_in" }, { "sampleRate", rate },
            { "nFFT", "preprocessor.n_fft" }, { "hopLength", "preprocessor.window_stride" },
            { "winLength", "preprocessor.window_size" }, { "preEmphasis", "preprocessor.preemph" },
            { "encoderHidden", "encoder.d_model" }, { "encoderLayers", "encoder.n_layers" },
            { "decoderHidden", "decoder.prednet.pred_hidden" }, { "decoderLayers", "decoder.prednet.pred_rnn_layers" },
            { "vocabSize", "decoder.vocab_size" }, { "blankTokenId", "decoder.vocab_size" },
            { "durationBins", durationsPath }, { "numDurationBins", durationsPath } };
        auto source = sources.find(breach->member);
        reader.fail(source == sources.end() ? breach->member : source->second,
            "gives a model the recogniser cannot run (" + breach->reason + ")");
    }

    Json readJson(const std::filesystem::path& file)
    {
        const std::string name = file.filename().string();
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        if (error)
            throw ModelFolderError(name + ": cannot be read (" + error.message() + ")");
        if (size > maxConfigSize)
            throw ModelFolderError(name + ": larger than " + std::to_string(maxConfigSize) + " bytes");
        std::ifstream stream(file, std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        if (!stream)
            throw ModelFolderError(name + ": cannot be read");
        try {
            return Json::parse(text.str());
        } catch (const Json::exception& parseError) {
            throw ModelFolderError(name + ": not valid JSON (" + parseError.what() + ")");
        }
    }

} // namespace

CheckpointConfig CheckpointConfig::read(const std::filesystem::path& file)
{
    const Json root = readJson(file);
    return fromJson(root, file.filename().string());
}

CheckpointConfig CheckpointConfig::fromJson(const nlohmann::json& root, const std::string& fileName)
{
    try {
        return fromCheckedJson(root, fileName);
    } catch (const Json::exception& error) {
        // A value of a kind no check foresaw: still the file's fault, never a crash of the caller.
        throw ModelFolderError(fileName + ": " + error.what());
    }
}

CheckpointConfig CheckpointConfig::fromCheckedJson(const nlohmann::json& root, const std::string& fileName)
{
    Reader reader(root, fileName);
    if (!root.is_object())
        throw ModelFolderError(reader.file() + ": not a JSON object");
    CheckpointConfig config;
    config.bands = reader.integer("encoder.feat_in", 1);
    config.width = reader.integer("encoder.d_model", 1);
    config.layers = reader.integer("encoder.n_layers", 1);
    if (config.layers > maxLayers)
        reader.fail("encoder.n_layers", "must be at most " + std::to_string(maxLayers));
    config.heads = reader.integer("encoder.n_heads", 1);
    if (config.width % config.heads != 0)
        reader.fail("encoder.n_heads", "must divide encoder.d_model");
    const std::int64_t feedForward = std::int64_t(config.width) * reader.integer("encoder.ff_expansion_factor", 1);
    if (feedForward > maxExtent)
        reader.fail(
            "encoder.ff_expansion_factor", "times encoder.d_model must be at most " + std::to_string(maxExtent));
    config.feedForward = static_cast<int>(feedForward);
    config.subsamplingChannels = reader.integer("encoder.subsampling_conv_channels", 1);
    config.kernel = reader.integer("encoder.conv_kernel_size", 1);
    if (config.kernel % 2 == 0)
        reader.fail("encoder.conv_kernel_size", "must be odd");
    if (reader.integer("encoder.subsampling_factor", 1) != 8)
        reader.fail("encoder.subsampling_factor", "must be 8");
    if (reader.textOr("encoder.subsampling", "dw_striding") != "dw_striding")
        reader.fail("encoder.subsampling", "must be \"dw_striding\"");
    if (reader.textOr("encoder.self_attention_model", "rel_pos") != "rel_pos")
        reader.fail("encoder.self_attention_model", "must be \"rel_pos\"");
    if (reader.textOr("encoder.conv_norm_type", "batch_norm") != "batch_norm")
        reader.fail("encoder.conv_norm_type", "must be \"batch_norm\"");
    config.scaleInput = reader.flagOr("encoder.xscaling", true);
    config.useBias = reader.flagOr("encoder.use_bias", true);

    config.vocabulary = reader.integer("decoder.vocab_size", 1);
    config.predictionHidden = reader.integer("decoder.prednet.pred_hidden", 1);
    config.predictionLayers = reader.integer("decoder.prednet.pred_rnn_layers", 1);
    config.jointHidden = reader.integer("joint.jointnet.joint_hidden", 1);
    if (reader.integerOr("joint.num_classes", 1, config.vocabulary) != config.vocabulary)
        reader.fail("joint.num_classes", "differs from decoder.vocab_size");
    if (reader.textOr("joint.jointnet.activation", "relu") != "relu")
        reader.fail("joint.jointnet.activation", "must be \"relu\"");
    const std::string durationsPath
        = reader.find("model_defaults.tdt_durations") ? "model_defaults.tdt_durations" : "decoding.durations";
    const Json* durations = reader.find(durationsPath);
    if (!durations || !durations->is_array() || durations->empty())
        reader.fail(durationsPath, "must be a non-empty list of frame advances");
    if (durations->size() > 64)
        reader.fail(durationsPath, "must hold at most 64 frame advances");
    config.durations.clear();
    for (const Json& duration : *durations) {
        if (!duration.is_number_integer() || duration.get<std::int64_t>() < 0
            || duration.get<std::int64_t>() > maxExtent)
            reader.fail(durationsPath, "must hold non-negative integers");
        if (!config.durations.empty() && duration.get<std::int64_t>() <= config.durations.back())
            reader.fail(durationsPath, "must be in increasing order");
        config.durations.push_back(static_cast<int>(duration.get<std::int64_t>()));
    }
    // Both lists, when present, describe the same joint network outputs.
    if (const Json* decoding = reader.find("decoding.durations");
        decoding && durationsPath != "decoding.durations" && *decoding != Json(config.durations))
        reader.fail("decoding.durations", "differs from model_defaults.tdt_durations");
    if (reader.textOr("decoding.model_type", "tdt") != "tdt")
        reader.fail("decoding.model_type", "must be \"tdt\"");
    if (reader.integerOr("joint.num_extra_outputs", 1, static_cast<int>(config.durations.size()))
        != static_cast<int>(config.durations.size()))
        reader.fail("joint.num_extra_outputs", "differs from the number of durations");

    config.sampleRate = reader.integerOr("preprocessor.sample_rate", 1, reader.integerOr("sample_rate", 1, 16000));
    config.fftSize = reader.integerOr("preprocessor.n_fft", 2, 512);
    // Strides and windows in seconds: at least one sample, at most the FFT's length.
    const double longest = static_cast<double>(config.fftSize) / config.sampleRate;
    auto samples = [&](const std::string& path) {
        const double seconds = reader.number(path, 0, longest);
        const long count = std::lround(seconds * config.sampleRate);
        if (count < 1)
            reader.fail(path, "must be at least one sample long");
        return static_cast<int>(count);
    };
    if (reader.find("preprocessor.window_stride"))
        config.hop = samples("preprocessor.window_stride");
    if (reader.find("preprocessor.window_size"))
        config.window = samples("preprocessor.window_size");
    if (config.window > config.fftSize)
        reader.fail("preprocessor.window_size", "must not exceed preprocessor.n_fft");
    if (config.hop > config.window)
        reader.fail("preprocessor.window_stride", "must not exceed preprocessor.window_size");
    if (reader.find("preprocessor.preemph"))
        config.preEmphasis = static_cast<float>(reader.number("preprocessor.preemph", 0, 1));
    if (config.parameterCount() > maxParameters)
        throw ModelFolderError(reader.file() + ": describes more than " + std::to_string(maxParameters) + " weights");
    if (reader.integerOr("preprocessor.features", 1, config.bands) != config.bands)
        reader.fail("preprocessor.features", "differs from encoder.feat_in");
    checkRecogniserLimits(config, reader, durationsPath);

    // A config that already holds the recogniser's members must agree with the model's own.
    const Json own = Json::parse(config.recogniserConfigJson());
    for (const auto& [key, value] : own.items()) {
        auto it = root.find(key);
        if (it == root.end())
            continue;
        const bool same = key == "preEmphasis"
            ? it->is_number() && std::abs(it->get<double>() - value.get<double>()) < 1e-6
            : *it == value;
        if (!same)
            reader.fail(key, "is " + it->dump() + " but the model's configuration gives " + value.dump());
    }
    return config;
}

std::int64_t CheckpointConfig::parameterCount() const
{
    const std::int64_t c = subsamplingChannels, d = width, ff = feedForward, p = predictionHidden, j = jointHidden;
    const std::int64_t bias = useBias ? 1 : 0;
    // Three 3 x 3 convolutions of one input channel, two pointwise ones, five biases, the projection.
    const std::int64_t subsampling
        = 3 * c * 9 + 2 * c * c + 5 * c + d * c * ConvolutionSubsampling::outputLength(bands) + d;
    const std::int64_t layer = 10 * d + 2 * (2 * ff * d + bias * (ff + d)) + 4 * (d * d + bias * d) + d * d + 2 * d
        + (2 * d * d + bias * 2 * d) + (d * kernel + bias * d) + 4 * d + (d * d + bias * d);
    const std::int64_t outputs = vocabulary + 1 + static_cast<std::int64_t>(durations.size());
    return subsampling + layers * layer + (vocabulary + 1) * p + predictionLayers * (8 * p * p + 8 * p) + j * d + j
        + j * p + j + outputs * j + outputs;
}

std::map<std::string, Platform::Tensor::Shape> CheckpointConfig::expectedTensors() const
{
    std::map<std::string, Platform::Tensor::Shape> tensors;
    const std::int64_t c = subsamplingChannels, d = width, ff = feedForward, p = predictionHidden, j = jointHidden;
    const std::string pre = "encoder.pre_encode.";
    tensors[pre + "conv.0.weight"] = { c, 1, 3, 3 };
    tensors[pre + "conv.0.bias"] = { c };
    for (const char* layer : { "conv.2", "conv.5" }) {
        tensors[pre + layer + ".weight"] = { c, 1, 3, 3 };
        tensors[pre + layer + ".bias"] = { c };
    }
    for (const char* layer : { "conv.3", "conv.6" }) {
        tensors[pre + layer + ".weight"] = { c, c, 1, 1 };
        tensors[pre + layer + ".bias"] = { c };
    }
    tensors[pre + "out.weight"] = { d, c * ConvolutionSubsampling::outputLength(bands) };
    tensors[pre + "out.bias"] = { d };
    for (int i = 0; i < layers; ++i) {
        const std::string l = "encoder.layers." + std::to_string(i) + ".";
        auto linear = [&](const std::string& name, Platform::Tensor::Shape shape) {
            const std::int64_t outputs = shape[0];
            tensors[l + name + ".weight"] = std::move(shape);
            if (useBias)
                tensors[l + name + ".bias"] = { outputs };
        };
        for (const char* norm :
            { "norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out" }) {
            tensors[l + norm + ".weight"] = { d };
            tensors[l + norm + ".bias"] = { d };
        }
        for (const char* block : { "feed_forward1", "feed_forward2" }) {
            linear(std::string(block) + ".linear1", { ff, d });
            linear(std::string(block) + ".linear2", { d, ff });
        }
        for (const char* name : { "linear_q", "linear_k", "linear_v", "linear_out" })
            linear(std::string("self_attn.") + name, { d, d });
        tensors[l + "self_attn.linear_pos.weight"] = { d, d };
        tensors[l + "self_attn.pos_bias_u"] = { heads, d / heads };
        tensors[l + "self_attn.pos_bias_v"] = { heads, d / heads };
        linear("conv.pointwise_conv1", { 2 * d, d, 1 });
        linear("conv.depthwise_conv", { d, 1, kernel });
        for (const char* name : { "weight", "bias", "running_mean", "running_var" })
            tensors[l + "conv.batch_norm." + name] = { d };
        linear("conv.pointwise_conv2", { d, d, 1 });
    }
    tensors["decoder.prediction.embed.weight"] = { vocabulary + 1, p };
    for (int k = 0; k < predictionLayers; ++k) {
        const std::string suffix = "_l" + std::to_string(k);
        const std::string lstm = "decoder.prediction.dec_rnn.lstm.";
        tensors[lstm + "weight_ih" + suffix] = { 4 * p, p };
        tensors[lstm + "weight_hh" + suffix] = { 4 * p, p };
        tensors[lstm + "bias_ih" + suffix] = { 4 * p };
        tensors[lstm + "bias_hh" + suffix] = { 4 * p };
    }
    const std::int64_t outputs = vocabulary + 1 + static_cast<std::int64_t>(durations.size());
    tensors["joint.enc.weight"] = { j, d };
    tensors["joint.enc.bias"] = { j };
    tensors["joint.pred.weight"] = { j, p };
    tensors["joint.pred.bias"] = { j };
    tensors["joint.joint_net.2.weight"] = { outputs, j };
    tensors["joint.joint_net.2.bias"] = { outputs };
    return tensors;
}

std::string CheckpointConfig::recogniserConfigJson() const
{
    Json json = Json::object();
    json["numMelBins"] = bands;
    json["sampleRate"] = sampleRate;
    json["nFFT"] = fftSize;
    json["hopLength"] = hop;
    json["winLength"] = window;
    // Six decimals: the float's value as it was written, not its binary expansion.
    json["preEmphasis"] = std::round(static_cast<double>(preEmphasis) * 1e6) / 1e6;
    json["encoderHidden"] = width;
    json["encoderLayers"] = layers;
    json["subsamplingFactor"] = 8;
    json["decoderHidden"] = predictionHidden;
    json["decoderLayers"] = predictionLayers;
    json["vocabSize"] = vocabulary;
    json["blankTokenId"] = vocabulary;
    json["numDurationBins"] = static_cast<int>(durations.size());
    json["durationBins"] = durations;
    return json.dump(1);
}

} // namespace ParakeetASR::Networks
