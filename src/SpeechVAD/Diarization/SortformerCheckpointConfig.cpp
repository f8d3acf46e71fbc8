// SortformerCheckpointConfig.cpp - strict reading of model_config.yaml's values, expected tensors and the
// diarizer's configuration.
#include "SpeechVAD/Diarization/SortformerCheckpointConfig.h"

#include "SpeechVAD/Diarization/SortformerConversionError.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace SpeechVAD {

namespace {

    using Json = nlohmann::json;

    constexpr std::int64_t sortformerMaxExtent = 1 << 20;
    // Far above the published model (17 and 18 layers), far below what the weights could survive.
    constexpr int sortformerMaxLayers = 256;
    constexpr std::int64_t sortformerMaxParameters = std::int64_t(1) << 32;

    class SortformerYamlReader {
    public:
        SortformerYamlReader(const Json& root, std::string file)
            : m_root(root)
            , m_file(std::move(file))
        {
        }

        [[noreturn]] void fail(const std::string& member, const std::string& problem) const
        {
            throw SortformerConversionError(m_file + ": '" + member + "' " + problem);
        }

        // The member at a dotted path, or nullptr when it is absent or null.
        const Json* find(const std::string& path) const
        {
            const Json* node = &m_root;
            std::size_t start = 0;
            while (true) {
                const std::size_t dot = path.find('.', start);
                if (!node->is_object())
                    return nullptr;
                auto it = node->find(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
                if (it == node->end() || it->is_null())
                    return nullptr;
                node = &*it;
                if (dot == std::string::npos)
                    return node;
                start = dot + 1;
            }
        }

        int integer(const std::string& path, std::int64_t minimum, std::int64_t maximum = sortformerMaxExtent) const
        {
            const Json* value = find(path);
            if (!value)
                fail(path, "is missing");
            if (!value->is_number_integer() || value->get<std::int64_t>() < minimum
                || value->get<std::int64_t>() > maximum)
                fail(path, "must be an integer from " + std::to_string(minimum) + " to " + std::to_string(maximum));
            return static_cast<int>(value->get<std::int64_t>());
        }

        int integerOr(const std::string& path, std::int64_t minimum, int fallback) const
        {
            return find(path) ? integer(path, minimum) : fallback;
        }

        double numberOr(const std::string& path, double minimum, double maximum, double fallback) const
        {
            const Json* value = find(path);
            if (!value)
                return fallback;
            if (!value->is_number() || !std::isfinite(value->get<double>()) || value->get<double>() < minimum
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

        // A text setting the network supports only in one value; `fallback` when absent.
        void require(const std::string& path, const std::string& supported, const std::string& fallback) const
        {
            const Json* value = find(path);
            const std::string text = !value ? fallback : value->is_string() ? value->get<std::string>() : value->dump();
            if (text != supported)
                fail(path, "is \"" + text + "\"; only \"" + supported + "\" is supported");
        }

        void requireFlag(const std::string& path, bool supported, bool fallback) const
        {
            if (flagOr(path, fallback) != supported)
                fail(path, std::string("must be ") + (supported ? "true" : "false"));
        }

    private:
        const Json& m_root;
        std::string m_file;
    };

    void readSortformerFrontEnd(const SortformerYamlReader& reader, SortformerCheckpointConfig& config)
    {
        config.sampleRate = reader.integerOr("preprocessor.sample_rate", 1, reader.integerOr("sample_rate", 1, 16000));
        config.bands = reader.integer("encoder.feat_in", 1);
        if (reader.integerOr("preprocessor.features", 1, config.bands) != config.bands)
            reader.fail("preprocessor.features", "differs from encoder.feat_in");
        config.fftSize = reader.integerOr("preprocessor.n_fft", 2, 512);
        const double longest = static_cast<double>(config.fftSize) / config.sampleRate;
        auto samples = [&](const std::string& path, double fallback) {
            const long count = std::lround(reader.numberOr(path, 0, longest, fallback) * config.sampleRate);
            if (count < 1)
                reader.fail(path, "must be at least one sample long");
            return static_cast<int>(count);
        };
        config.window = samples("preprocessor.window_size", 0.02);
        config.hop = samples("preprocessor.window_stride", 0.01);
        if (config.hop > config.window)
            reader.fail("preprocessor.window_stride", "must not exceed preprocessor.window_size");
        reader.require("preprocessor.window", "hann", "hann");
        // Per-feature normalisation is the preprocessor's default; the published front end has none.
        reader.require("preprocessor.normalize", "NA", "per_feature");
        if (reader.integerOr("preprocessor.frame_splicing", 1, 1) != 1)
            reader.fail("preprocessor.frame_splicing", "must be 1");
        reader.requireFlag("preprocessor.log", true, true);
        reader.require("preprocessor.log_zero_guard_type", "add", "add");
        config.logZeroGuard = reader.numberOr("preprocessor.log_zero_guard_value", 0, 1, config.logZeroGuard);
        if (reader.numberOr("preprocessor.mag_power", 0, 8, 2.0) != 2.0)
            reader.fail("preprocessor.mag_power", "must be 2");
        reader.requireFlag("preprocessor.exact_pad", false, false);
        if (reader.numberOr("preprocessor.pad_value", -1e9, 1e9, 0.0) != 0.0)
            reader.fail("preprocessor.pad_value", "must be 0");
        // A null pre-emphasis turns it off.
        const Json* preemph = reader.find("preprocessor");
        config.preEmphasis = preemph && preemph->contains("preemph") && (*preemph)["preemph"].is_null()
            ? 0.0
            : reader.numberOr("preprocessor.preemph", 0, 1, 0.97);
        config.padTo = reader.integerOr("preprocessor.pad_to", 0, 16);
    }

    void readSortformerEncoder(const SortformerYamlReader& reader, SortformerCheckpointConfig& config)
    {
        config.width = reader.integer("encoder.d_model", 1);
        config.layers = reader.integer("encoder.n_layers", 1, sortformerMaxLayers);
        config.heads = reader.integer("encoder.n_heads", 1);
        if (config.width % config.heads != 0)
            reader.fail("encoder.n_heads", "must divide encoder.d_model");
        const std::int64_t feedForward = std::int64_t(config.width) * reader.integer("encoder.ff_expansion_factor", 1);
        if (feedForward > sortformerMaxExtent)
            reader.fail("encoder.ff_expansion_factor",
                "times encoder.d_model must be at most " + std::to_string(sortformerMaxExtent));
        config.feedForward = static_cast<int>(feedForward);
        config.subsamplingChannels = reader.integer("encoder.subsampling_conv_channels", 1);
        config.kernel = reader.integer("encoder.conv_kernel_size", 1);
        if (config.kernel % 2 == 0)
            reader.fail("encoder.conv_kernel_size", "must be odd");
        if (reader.integer("encoder.subsampling_factor", 1) != 8)
            reader.fail("encoder.subsampling_factor", "must be 8");
        reader.require("encoder.subsampling", "dw_striding", "striding");
        reader.require("encoder.self_attention_model", "rel_pos", "rel_pos");
        reader.require("encoder.conv_norm_type", "batch_norm", "batch_norm");
        reader.require("encoder.att_context_style", "regular", "regular");
        reader.requireFlag("encoder.causal_downsampling", false, false);
        reader.requireFlag("encoder.untie_biases", true, true);
        if (const Json* context = reader.find("encoder.att_context_size"); context && *context != Json { -1, -1 })
            reader.fail("encoder.att_context_size", "must be [-1, -1] (full context)");
        const int half = config.kernel / 2;
        if (const Json* context = reader.find("encoder.conv_context_size"); context && *context != Json { half, half })
            reader.fail("encoder.conv_context_size",
                "must be null or [" + std::to_string(half) + ", " + std::to_string(half) + "] (symmetric)");
        if (reader.integerOr("encoder.feat_out", -1, -1) != -1)
            reader.fail("encoder.feat_out", "must be -1 (no output projection)");
        if (reader.find("encoder.reduction"))
            reader.fail("encoder.reduction", "must be null");
        config.scaleInput = reader.flagOr("encoder.xscaling", true);
        config.useBias = reader.flagOr("encoder.use_bias", true);
    }

    void readSortformerSpeakerModules(const SortformerYamlReader& reader, SortformerCheckpointConfig& config)
    {
        const std::string modules = "sortformer_modules.";
        config.speakers = reader.integer(modules + "num_spks", 1);
        if (config.speakers != 4)
            reader.fail(modules + "num_spks", "must be 4");
        if (reader.integer(modules + "fc_d_model", 1) != config.width)
            reader.fail(modules + "fc_d_model", "differs from encoder.d_model");
        config.hidden = reader.integer(modules + "tf_d_model", 1);
        if (reader.integer("transformer_encoder.hidden_size", 1) != config.hidden)
            reader.fail("transformer_encoder.hidden_size", "differs from sortformer_modules.tf_d_model");
        config.transformerLayers = reader.integer("transformer_encoder.num_layers", 1, sortformerMaxLayers);
        config.transformerInner = reader.integer("transformer_encoder.inner_size", 1);
        config.transformerHeads = reader.integer("transformer_encoder.num_attention_heads", 1);
        if (config.hidden % config.transformerHeads != 0)
            reader.fail("transformer_encoder.num_attention_heads", "must divide transformer_encoder.hidden_size");
        reader.require("transformer_encoder.hidden_act", "relu", "relu");
        reader.requireFlag("transformer_encoder.pre_ln", false, false);
        reader.requireFlag("transformer_encoder.mask_future", false, false);

        config.spkcacheLen = reader.integerOr(modules + "spkcache_len", 1, config.spkcacheLen);
        config.fifoLen = reader.integerOr(modules + "fifo_len", 0, config.fifoLen);
        config.chunkLen = reader.integerOr(modules + "chunk_len", 1, config.chunkLen);
        // The key's older name, from before it was renamed.
        const std::string period = modules + "spkcache_update_period", older = modules + "spkcache_refresh_rate";
        config.spkcacheUpdatePeriod
            = reader.integerOr(period, 1, reader.integerOr(older, 1, config.spkcacheUpdatePeriod));
        if (reader.find(period) && reader.find(older) && reader.integer(older, 1) != config.spkcacheUpdatePeriod)
            reader.fail(older, "differs from " + period);
        config.chunkLeftContext = reader.integerOr(modules + "chunk_left_context", 0, config.chunkLeftContext);
        config.chunkRightContext = reader.integerOr(modules + "chunk_right_context", 0, config.chunkRightContext);
        config.spkcacheSilFramesPerSpk
            = reader.integerOr(modules + "spkcache_sil_frames_per_spk", 0, config.spkcacheSilFramesPerSpk);
        auto number
            = [&](const char* key, double fallback) { return reader.numberOr(modules + key, -1e6, 1e6, fallback); };
        config.predScoreThreshold = number("pred_score_threshold", config.predScoreThreshold);
        config.scoresBoostLatest = number("scores_boost_latest", config.scoresBoostLatest);
        config.silThreshold = number("sil_threshold", config.silThreshold);
        config.strongBoostRate = number("strong_boost_rate", config.strongBoostRate);
        config.weakBoostRate = number("weak_boost_rate", config.weakBoostRate);
        config.minPosScoresRate = number("min_pos_scores_rate", config.minPosScoresRate);
    }

    std::int64_t sortformerParameterCount(const std::map<std::string, Platform::Tensor::Shape>& tensors)
    {
        std::int64_t count = 0;
        for (const auto& [name, shape] : tensors) {
            std::int64_t elements = 1;
            for (std::int64_t extent : shape)
                elements *= extent;
            count += elements;
        }
        return count;
    }

} // namespace

SortformerCheckpointConfig SortformerCheckpointConfig::fromJson(const nlohmann::json& root, const std::string& fileName)
{
    try {
        const SortformerYamlReader reader(root, fileName);
        SortformerCheckpointConfig config;
        readSortformerFrontEnd(reader, config);
        readSortformerEncoder(reader, config);
        readSortformerSpeakerModules(reader, config);
        // Each extent is bounded; their products are bounded here before anything is allocated.
        const std::int64_t perLayer = std::int64_t(config.width) * (2 * config.feedForward + 6 * config.width);
        if (perLayer > sortformerMaxParameters / config.layers
            || std::int64_t(config.subsamplingChannels) * config.subsamplingChannels > sortformerMaxParameters
            || std::int64_t(config.hidden) * config.transformerInner
                > sortformerMaxParameters / config.transformerLayers
            || std::int64_t(config.bands) * config.subsamplingChannels * config.width > sortformerMaxParameters
            || sortformerParameterCount(config.networkTensors()) > sortformerMaxParameters)
            throw SortformerConversionError(
                fileName + ": describes more than " + std::to_string(sortformerMaxParameters) + " weights");
        return config;
    } catch (const Json::exception& error) {
        // A value of a kind no check foresaw: still the file's fault.
        throw SortformerConversionError(fileName + ": " + error.what());
    }
}

std::map<std::string, Platform::Tensor::Shape> SortformerCheckpointConfig::networkTensors() const
{
    std::map<std::string, Platform::Tensor::Shape> tensors;
    const std::int64_t c = subsamplingChannels, d = width, ff = feedForward, h = hidden, inner = transformerInner;
    const std::string pre = "encoder.pre_encode.";
    for (const char* layer : { "conv.0", "conv.2", "conv.5" }) {
        tensors[pre + layer + ".weight"] = { c, 1, 3, 3 };
        tensors[pre + layer + ".bias"] = { c };
    }
    for (const char* layer : { "conv.3", "conv.6" }) {
        tensors[pre + layer + ".weight"] = { c, c, 1, 1 };
        tensors[pre + layer + ".bias"] = { c };
    }
    const std::int64_t subsampledBands = (((bands + 1) / 2 + 1) / 2 + 1) / 2;
    tensors[pre + "out.weight"] = { d, c * subsampledBands };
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
    const std::string modules = "sortformer_modules.";
    if (h != d) {
        tensors[modules + "encoder_proj.weight"] = { h, d };
        tensors[modules + "encoder_proj.bias"] = { h };
    }
    tensors[modules + "first_hidden_to_hidden.weight"] = { h, h };
    tensors[modules + "first_hidden_to_hidden.bias"] = { h };
    tensors[modules + "single_hidden_to_spks.weight"] = { speakers, h };
    tensors[modules + "single_hidden_to_spks.bias"] = { speakers };
    for (int i = 0; i < transformerLayers; ++i) {
        const std::string l = "transformer_encoder.layers." + std::to_string(i) + ".";
        for (const char* norm : { "layer_norm_1", "layer_norm_2" }) {
            tensors[l + norm + ".weight"] = { h };
            tensors[l + norm + ".bias"] = { h };
        }
        for (const char* name : { "query_net", "key_net", "value_net", "out_projection" }) {
            tensors[l + "first_sub_layer." + name + ".weight"] = { h, h };
            tensors[l + "first_sub_layer." + name + ".bias"] = { h };
        }
        tensors[l + "second_sub_layer.dense_in.weight"] = { inner, h };
        tensors[l + "second_sub_layer.dense_in.bias"] = { inner };
        tensors[l + "second_sub_layer.dense_out.weight"] = { h, inner };
        tensors[l + "second_sub_layer.dense_out.bias"] = { h };
    }
    return tensors;
}

std::map<std::string, Platform::Tensor::Shape> SortformerCheckpointConfig::frontEndTensors() const
{
    return {
        { "preprocessor.featurizer.window", { window } },
        { "preprocessor.featurizer.fb", { 1, bands, fftSize / 2 + 1 } },
    };
}

std::string SortformerCheckpointConfig::diarizerConfigJson(int chunkFrames, int spkcacheFrames, int fifoFrames) const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["sampleRate"] = sampleRate;
    json["nMels"] = bands;
    json["nFFT"] = fftSize;
    json["winLength"] = window;
    json["hopLength"] = hop;
    json["preEmphasis"] = preEmphasis;
    json["logZeroGuard"] = logZeroGuard;
    json["magPower"] = 2.0;
    json["padTo"] = padTo;
    json["subsamplingFactor"] = 8;
    json["fcDModel"] = width;
    json["maxSpeakers"] = speakers;
    json["chunkFrames"] = chunkFrames;
    json["spkcacheFrames"] = spkcacheFrames;
    json["fifoFrames"] = fifoFrames;
    nlohmann::ordered_json streaming = nlohmann::ordered_json::object();
    streaming["spkcacheLen"] = spkcacheLen;
    streaming["fifoLen"] = fifoLen;
    streaming["chunkLen"] = chunkLen;
    streaming["spkcacheUpdatePeriod"] = spkcacheUpdatePeriod;
    streaming["chunkLeftContext"] = chunkLeftContext;
    streaming["chunkRightContext"] = chunkRightContext;
    streaming["spkcacheSilFramesPerSpk"] = spkcacheSilFramesPerSpk;
    streaming["predScoreThreshold"] = predScoreThreshold;
    streaming["scoresBoostLatest"] = scoresBoostLatest;
    streaming["silThreshold"] = silThreshold;
    streaming["strongBoostRate"] = strongBoostRate;
    streaming["weakBoostRate"] = weakBoostRate;
    streaming["minPosScoresRate"] = minPosScoresRate;
    json["streaming"] = std::move(streaming);
    return json.dump(1) + "\n";
}

} // namespace SpeechVAD
