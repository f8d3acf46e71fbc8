// SortformerDiarizer.cpp - the chunk loop with its speaker cache and FIFO, and turning the
// joined speaker values into segments.
#include "SpeechVAD/Diarization/SortformerDiarizer.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "SpeechVAD/Diarization/DiarizationHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace SpeechVAD {

namespace fs = std::filesystem;
using AudioCommon::DiarizedSegment;

namespace {

    // The network may return logits or probabilities: values outside [0, 1] are taken as logits.
    float sortformerProbability(float value)
    {
        if (value > 1.0f || value < 0.0f)
            return 1.0f / (1.0f + std::exp(-value));
        return value;
    }

} // namespace

SortformerDiarizer::SortformerDiarizer(std::unique_ptr<SortformerCoreMLModel> model, SortformerConfig config,
    std::optional<SortformerMelExtractor::TrainedFrontEnd> trainedFrontEnd)
    : m_model(std::move(model))
    , m_config(config)
    , m_melExtractor(trainedFrontEnd ? SortformerMelExtractor(config, std::move(*trainedFrontEnd))
                                     : SortformerMelExtractor(config))
    , m_frameDuration(static_cast<float>(config.hopLength) / static_cast<float>(config.sampleRate)
          * static_cast<float>(config.subsamplingFactor))
{
    resetState();
}

void SortformerDiarizer::resetState()
{
    m_spkcache.assign(static_cast<std::size_t>(m_config.spkcacheLen) * m_config.fcDModel, 0.0f);
    m_fifo.assign(static_cast<std::size_t>(m_config.fifoLen) * m_config.fcDModel, 0.0f);
    m_spkcacheLength = 0;
    m_fifoLength = 0;
}

void SortformerDiarizer::updateState(const SortformerOutput& output)
{
    const auto width = static_cast<std::size_t>(m_config.fcDModel);
    // The network's count is not trusted beyond the rows it returned or the FIFO can hold.
    const int c
        = std::min({ output.validEmbFrames, static_cast<int>(output.encoderEmbs.size() / width), m_config.fifoLen });
    if (c <= 0)
        return;
    auto row = [width](auto& buffer, int index) { return buffer.begin() + static_cast<std::ptrdiff_t>(index * width); };

    if (m_fifoLength + c > m_config.fifoLen) {
        // The k oldest FIFO rows move to the speaker cache, which drops its oldest rows when full.
        const int k = m_fifoLength + c - m_config.fifoLen;
        if (m_spkcacheLength + k <= m_config.spkcacheLen) {
            std::copy(row(m_fifo, 0), row(m_fifo, k), row(m_spkcache, m_spkcacheLength));
            m_spkcacheLength += k;
        } else {
            const int entering = std::min(k, m_config.spkcacheLen);
            const int dropped = m_spkcacheLength + entering - m_config.spkcacheLen;
            std::copy(row(m_spkcache, dropped), row(m_spkcache, m_spkcacheLength), row(m_spkcache, 0));
            std::copy(row(m_fifo, k - entering), row(m_fifo, k), row(m_spkcache, m_config.spkcacheLen - entering));
            m_spkcacheLength = m_config.spkcacheLen;
        }
        std::copy(row(m_fifo, k), row(m_fifo, m_fifoLength), row(m_fifo, 0));
        m_fifoLength -= k;
    }
    std::copy(output.encoderEmbs.begin(), output.encoderEmbs.begin() + static_cast<std::ptrdiff_t>(c * width),
        row(m_fifo, m_fifoLength));
    m_fifoLength += c;
}

std::vector<float> SortformerDiarizer::speakerRows(const SortformerMelExtractor::Features& mel)
{
    const int factor = m_config.subsamplingFactor;
    const int step = static_cast<int>(m_config.chunkLenSeconds) * factor;
    const int leftContext = static_cast<int>(m_config.leftContextSeconds) * factor;
    const int rightContext = static_cast<int>(m_config.rightContextSeconds) * factor;
    // Frames past the valid ones are padding: the chunks cover the audio's frames only.
    const int frames = mel.validFrames;
    const int nMels = m_config.nMels;
    const int speakers = m_config.maxSpeakers;
    const int chunkFrames = m_model->chunkFrames();

    std::vector<float> rows;
    for (int u = 0;; u += step) {
        const int end = std::min(frames, u + step);
        const int left = std::min(u, leftContext);
        const int start = u - left;
        const int right = std::min(frames - end, rightContext);
        const int length = end + right - start;

        std::vector<float> chunk(static_cast<std::size_t>(chunkFrames) * nMels, 0.0f);
        const auto copied = static_cast<std::ptrdiff_t>(std::min(length, chunkFrames)) * nMels;
        const auto first = mel.mel.begin() + static_cast<std::ptrdiff_t>(start) * nMels;
        std::copy(first, first + copied, chunk.begin());

        SortformerOutput output;
        try {
            output = m_model->predict(chunk, length, m_spkcache, m_spkcacheLength, m_fifo, m_fifoLength);
        } catch (...) {
            const std::string description = AudioCommon::AudioModelError::describe(std::current_exception());
            std::printf("Warning: Sortformer inference failed on chunk at mel frame %d: %s\n", u, description.c_str());
            std::fflush(stdout);
            // The rows a good chunk would give, as silence, so later chunks keep their times.
            const int missing = (end - u + factor - 1) / factor;
            rows.insert(rows.end(), static_cast<std::size_t>(missing) * speakers, 0.0f);
            if (u + step >= frames)
                break;
            continue;
        }

        const auto leftRows = static_cast<int>(static_cast<float>(left) / static_cast<float>(factor) + 0.5f);
        const auto rightRows = static_cast<int>(std::ceil(static_cast<float>(right) / static_cast<float>(factor)));
        const int core = std::max(output.validEmbFrames - leftRows - rightRows, 0);
        const int firstRow = m_spkcacheLength + m_fifoLength + leftRows;
        for (int x = 0; x < core; ++x) {
            const int r = firstRow + x;
            if (r >= output.predsFrames)
                break;
            for (int j = 0; j < speakers; ++j) {
                const auto index = static_cast<std::size_t>(r) * output.numSpeakers + j;
                rows.push_back(
                    j < output.numSpeakers && index < output.speakerPreds.size() ? output.speakerPreds[index] : 0.0f);
            }
        }
        updateState(output);
        if (u + step >= frames)
            break;
    }
    return rows;
}

DiarizationResult SortformerDiarizer::diarize(
    std::span<const float> audio, int sampleRate, const DiarizationConfig& config)
{
    std::vector<float> converted;
    if (sampleRate != m_config.sampleRate) {
        converted = AudioCommon::AudioFileLoader::resample(audio, sampleRate, m_config.sampleRate);
        audio = converted;
    }
    if (audio.empty())
        return {};
    resetState();
    const auto mel = m_melExtractor.extract(audio);
    if (mel.validFrames == 0)
        return {};

    std::vector<float> rows = speakerRows(mel);
    const int speakers = m_config.maxSpeakers;
    const int rowCount = static_cast<int>(rows.size()) / speakers;
    for (float& value : rows)
        value = sortformerProbability(value);
    const float duration = static_cast<float>(audio.size()) / static_cast<float>(m_config.sampleRate);

    std::vector<DiarizedSegment> segments;
    for (int j = 0; j < speakers; ++j) {
        auto close = [&](int startRow, int endRow) {
            const float start = static_cast<float>(startRow) * m_frameDuration;
            const float end = static_cast<float>(endRow) * m_frameDuration;
            if (end - start >= config.minSpeechDuration)
                segments.push_back({ start, std::min(end, duration), j });
        };
        int openedAt = -1;
        for (int r = 0; r < rowCount; ++r) {
            const float value = rows[static_cast<std::size_t>(r) * speakers + j];
            if (openedAt < 0) {
                if (value >= config.onset)
                    openedAt = r;
            } else if (value < config.offset) {
                close(openedAt, r);
                openedAt = -1;
            }
        }
        if (openedAt >= 0)
            close(openedAt, rowCount);
    }
    std::stable_sort(segments.begin(), segments.end(),
        [](const DiarizedSegment& a, const DiarizedSegment& b) { return a.startTime < b.startTime; });
    segments = DiarizationHelpers::mergeSegments(segments, config.minSilenceDuration);
    segments = DiarizationHelpers::remapSpeakerIds(segments);

    DiarizationResult result;
    std::vector<int> ids;
    for (const DiarizedSegment& segment : segments)
        if (std::find(ids.begin(), ids.end(), segment.speakerId) == ids.end())
            ids.push_back(segment.speakerId);
    result.numSpeakers = static_cast<int>(ids.size());
    result.segments = std::move(segments);
    return result;
}

std::vector<DiarizedSegment> SortformerDiarizer::diarize(std::span<const float> audio, int sampleRate)
{
    return diarize(audio, sampleRate, DiarizationConfig::defaultConfig()).segments;
}

} // namespace SpeechVAD
